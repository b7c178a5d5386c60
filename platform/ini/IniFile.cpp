#include "IniFile.h"

#include "../Error.h"
#include "../file/File.h"
#include "IniLines.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringDecoder>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The file is read into one buffer and its lines are walked as string views into it (IniLines.h).
// Names compare as they are folded: ASCII by lowering, other text (UTF-8, else Windows-1252) by
// Unicode case folding, so that KELVIN SIGN is "k". A write builds the new content from slices of
// the old one: only the lines it touches are rebuilt, every other line keeps its bytes and its
// own line ending.
//
// Where a new key goes: directly after the last key line of its section (after the header when
// the section has no keys yet). Blank lines, comments and other lines that follow the last key
// stay behind the new key, so they keep separating the section from the next one, and a
// comment written above the next header stays with that header.
//
// Of two sections of equal name only the first is seen, written and erased; the same holds for
// two equal keys of a section. Lines above the first header belong to no section.

namespace platform {

namespace {

using ini::Bytes;
using ini::isAscii;
using ini::Kind;
using ini::Line;
using ini::LineReader;
using ini::view;

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Windows-1252 where it differs from Latin-1; its five unassigned bytes stay C1 controls.
const char16_t cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// A value's text: a byte order mark at its start is text of the value, not a mark to drop.
QString decode(Bytes bytes, QStringDecoder::Flags flags = QStringDecoder::Flag::ConvertInitialBom) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, flags | QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (!utf8.hasError())
        return text;
    text.resize(qsizetype(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[qsizetype(i)] = QChar(b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

std::string folded(Bytes name) {
    std::string out(name);
    if (isAscii(name)) {
        for (char& c : out)
            c = lowerAscii(c);
        return out;
    }
    return decode(name).toCaseFolded().toStdString();
}

bool hasLoneSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return true;
    }
    return false;
}

QStringView trimmed(QStringView text) {
    qsizetype b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t'))
        ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t'))
        --e;
    return text.mid(b, e - b);
}

// A name as a caller asks for it, trimmed and folded; std::nullopt for one no file holds.
std::optional<std::string> wanted(const QString& name) {
    const QStringView t = trimmed(name);
    if (hasLoneSurrogate(t))
        return std::nullopt;
    return folded(Bytes(t.toUtf8().toStdString()));
}

bool sameName(Bytes name, const std::string& want) {
    if (isAscii(name)) {
        if (name.size() != want.size())
            return false;
        for (size_t i = 0; i < name.size(); ++i)
            if (lowerAscii(name[i]) != want[i])
                return false;
        return true;
    }
    return folded(name) == want;
}

QString valueText(const Line& line) {
    return decode(ini::unquoted(line.value));
}

// Where the first section of that name lies: from its header to the next header.
struct SectionSpan {
    size_t header = 0; // offset of the header line
    size_t body = 0;   // offset of the line after it
    size_t end = 0;
};

// Without `withEnd`, `end` is the end of the data: the caller stops at the next header itself,
// and the file is walked once.
std::optional<SectionSpan> findSection(Bytes data, const QString& section, bool withEnd = true) {
    const std::optional<std::string> want = wanted(section);
    if (!want)
        return std::nullopt;
    LineReader reader(data);
    Line line;
    const auto header = [](char c) { return c == '['; };
    while (reader.next(line, header)) {
        if (line.kind == Kind::Section && sameName(line.name, *want)) {
            SectionSpan span{size_t(line.whole.data() - data.data()), reader.at(), data.size()};
            while (withEnd && reader.next(line, header)) {
                if (line.kind == Kind::Section) {
                    span.end = size_t(line.whole.data() - data.data());
                    break;
                }
            }
            return span;
        }
    }
    return std::nullopt;
}

// Calls f(line) for each key line of the section's first occurrence, first of equal names only.
template <typename F> void forFirstKeys(Bytes data, const QString& section, F f) {
    const std::optional<SectionSpan> span = findSection(data, section, false);
    if (!span)
        return;
    LineReader reader(data, span->body);
    std::unordered_set<std::string> seen;
    seen.reserve((data.size() - span->body) / 32);
    Line line;
    while (reader.next(line) && line.kind != Kind::Section)
        if (line.kind == Kind::Key && seen.insert(folded(line.name)).second)
            f(line);
}

QByteArray load(const QString& path) {
    return readRegularFile(path).value_or(QByteArray());
}

// `sentence` holds %1 for the name, %2 for the file.
[[noreturn]] void refuse(const QString& sentence, const QString& name, const QString& path) {
    throw Error(sentence.arg(quotedPath(name), quotedPath(path)));
}

// Names and values that would not read back as written are refused rather than written.
QStringView checkedName(const QString& name, bool isKey, const QString& path) {
    const QStringView t = trimmed(name);
    bool bad =
        t.isEmpty() || hasLoneSurrogate(t) || (isKey && (t.front() == u'[' || t.front() == u';'));
    // A NUL byte makes the whole file unreadable as text (IniFile::read).
    for (const QChar c : t)
        bad = bad || c == u'\r' || c == u'\n' || c == u'\0' ||
              (isKey ? c == u'=' : c == u'[' || c == u']');
    if (bad)
        refuse(isKey ? QCoreApplication::translate(
                           "Ini", "The key name %1 cannot be written to the file %2")
                     : QCoreApplication::translate(
                           "Ini", "The section name %1 cannot be written to the file %2"),
               name, path);
    return t;
}

void checkValue(const QString& key, const QString& value, const QString& path) {
    if (value.contains(u'\r') || value.contains(u'\n'))
        refuse(
            QCoreApplication::translate(
                "Ini", "The value of %1 holds a line break and cannot be written to the file %2"),
            key, path);
    if (value.contains(u'\0'))
        refuse(QCoreApplication::translate(
                   "Ini", "The value of %1 holds U+0000, which would make the whole file "
                          "unreadable as text, and cannot be written to the file %2"),
               key, path);
    if (hasLoneSurrogate(value))
        refuse(QCoreApplication::translate(
                   "Ini", "The value of %1 holds a lone UTF-16 surrogate, which has no UTF-8 "
                          "form, and cannot be written to the file %2"),
               key, path);
}

// The new content of a file, built from slices of the old one and new lines.
class Output {
  public:
    explicit Output(qsizetype expected) { bytes_.reserve(expected); }

    void put(Bytes bytes) { bytes_.append(bytes.data(), qsizetype(bytes.size())); }
    void put(char c) { bytes_.append(c); }
    void putLineBreak() { bytes_.append("\r\n", 2); }
    void putValue(QStringView value) {
        const QByteArray utf8 = value.toUtf8();
        const bool quote = ini::needsQuotes(view(utf8));
        if (quote)
            put('"');
        bytes_.append(utf8);
        if (quote)
            put('"');
    }
    // Lines added after a last line without a line ending need one first.
    void endLine() {
        if (!bytes_.isEmpty() && bytes_.back() != '\n' && bytes_.back() != '\r')
            putLineBreak();
    }

    void save(const QString& path) const {
        AtomicReplace file(path);
        file.write(bytes_);
        file.commit();
    }

  private:
    QByteArray bytes_;
};

// Writes the pairs into the file whose content is `data`, replacing the file at `path`.
void writePairs(const QString& path, const QByteArray& data, const QString& section,
                const QList<QPair<QString, QString>>& pairs) {
    const QStringView sectionName = checkedName(section, false, path);

    // Each name of the pairs once: written with its first spelling and its last value.
    struct Key {
        QStringView name;
        int last;
        bool inFile = false;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(pairs.size()));
    std::unordered_map<std::string, int> index;
    index.reserve(size_t(pairs.size()));
    for (int i = 0; i < pairs.size(); ++i) {
        const auto& [key, value] = pairs[i];
        const QStringView name = checkedName(key, true, path);
        checkValue(key, value, path);
        const auto [at, isNew] =
            index.emplace(folded(Bytes(name.toUtf8().toStdString())), int(keys.size()));
        if (isNew)
            keys.push_back({name, i});
        else
            keys[size_t(at->second)].last = i;
    }

    // One name (a single write) is compared as it stands, without folding every line's.
    const std::string only = keys.size() == 1 ? index.begin()->first : std::string();
    const auto keyOf = [&](Bytes name) {
        if (keys.size() == 1)
            return sameName(name, only) ? 0 : -1;
        const auto it = index.find(folded(name));
        return it == index.end() ? -1 : it->second;
    };

    const Bytes bytes = view(data);
    const std::optional<SectionSpan> span = findSection(bytes, section, false);
    Output out(data.size() + 64 * qsizetype(keys.size()));
    size_t copied = 0;
    size_t insertAt = span ? span->body : bytes.size(); // after the last key, else the header
    size_t inFile = 0;
    if (span) {
        LineReader reader(bytes, span->body);
        Line line;
        while (reader.next(line) && line.kind != Kind::Section) {
            if (line.kind != Kind::Key)
                continue;
            const size_t begin = size_t(line.whole.data() - bytes.data());
            insertAt = begin + line.whole.size();
            const int at = keyOf(line.name);
            if (at < 0 || keys[size_t(at)].inFile)
                continue; // the first of equal keys is the one written
            Key& key = keys[size_t(at)];
            key.inFile = true;
            ++inFile;
            // The key keeps its spelling in the file, bytes and all.
            out.put(bytes.substr(copied, begin - copied));
            out.put(line.name);
            out.put('=');
            out.putValue(pairs[key.last].second);
            out.putLineBreak();
            copied = insertAt;
        }
    }
    out.put(bytes.substr(copied, insertAt - copied));
    if (inFile < keys.size()) {
        out.endLine();
        if (!span) {
            out.put('[');
            out.put(Bytes(sectionName.toUtf8().toStdString()));
            out.put(']');
            out.putLineBreak();
        }
        for (const Key& key : keys) {
            if (key.inFile)
                continue;
            out.put(Bytes(key.name.toUtf8().toStdString()));
            out.put('=');
            out.putValue(pairs[key.last].second);
            out.putLineBreak();
        }
    }
    out.put(bytes.substr(insertAt));
    out.save(path);
}

// The content without the first section of that name (its header and every line of it);
// std::nullopt when there is no such section.
std::optional<QByteArray> withoutSection(const QByteArray& data, const QString& section) {
    const std::optional<SectionSpan> span = findSection(view(data), section);
    if (!span)
        return std::nullopt;
    QByteArray out = data.left(qsizetype(span->header));
    out.append(data.constData() + span->end, data.size() - qsizetype(span->end));
    return out;
}

void save(const QString& path, const QByteArray& bytes) {
    AtomicReplace file(path);
    file.write(bytes);
    file.commit();
}

} // namespace

QString decodeFileText(const QByteArray& bytes) {
    return decode(view(bytes), {});
}

QString lineFeedsOnly(QString text) {
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QChar* out = text.data();
    const QChar* in = out;
    const QChar* end = in + text.size();
    QChar* begin = out;
    while (in < end) {
        const QChar c = *in++;
        if (c == u'\r') {
            *out++ = u'\n';
            if (in < end && *in == u'\n')
                ++in;
        } else {
            *out++ = c;
        }
    }
    text.truncate(out - begin);
    return text;
}

std::optional<QString> IniText::value(const QString& section, const QString& key) const {
    const Bytes data = view(bytes_);
    const std::optional<SectionSpan> span = findSection(data, section, false);
    const std::optional<std::string> want = wanted(key);
    if (!span || !want)
        return std::nullopt;
    LineReader reader(data, span->body);
    Line line;
    // Only a line that starts as the name may be its key; a header ends the section.
    const char first = want->empty() ? '\0' : (*want)[0];
    const auto maybe = [first](char c) {
        return c == '[' || lowerAscii(c) == first || static_cast<unsigned char>(c) >= 0x80;
    };
    while (reader.next(line, maybe) && line.kind != Kind::Section)
        if (line.kind == Kind::Key && sameName(line.name, *want))
            return valueText(line);
    return std::nullopt;
}

QString IniText::readString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

QStringList IniText::readSection(const QString& section) const {
    QStringList keys;
    forFirstKeys(view(bytes_), section, [&](const Line& line) { keys << decode(line.name); });
    return keys;
}

QList<QPair<QString, QString>> IniText::readSectionValues(const QString& section) const {
    QList<QPair<QString, QString>> pairs;
    forFirstKeys(view(bytes_), section, [&](const Line& line) {
        pairs.append({decode(line.name), valueText(line)});
    });
    return pairs;
}

QStringList IniText::readSections() const {
    QStringList sections;
    std::unordered_set<std::string> seen;
    LineReader reader(view(bytes_));
    Line line;
    while (reader.next(line))
        if (line.kind == Kind::Section && seen.insert(folded(line.name)).second)
            sections << decode(line.name);
    return sections;
}

bool IniText::sectionExists(const QString& section) const {
    return findSection(view(bytes_), section, false).has_value();
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::exists() const {
    return QFileInfo(path_).isFile();
}

std::optional<IniText> IniFile::read() const {
    std::optional<QByteArray> bytes = readRegularFile(path_);
    if (!bytes)
        return std::nullopt;
    if (bytes->contains('\0'))
        throw Error(QCoreApplication::translate(
                        "Ini", "Cannot read the file %1: it holds a NUL byte, so it is no "
                               "text in the locale's encoding")
                        .arg(quotedPath(path_)));
    return IniText(std::move(*bytes));
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    return IniText(load(path_)).value(section, key);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

QStringList IniFile::readSection(const QString& section) const {
    return IniText(load(path_)).readSection(section);
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const {
    return IniText(load(path_)).readSectionValues(section);
}

QStringList IniFile::readSections() const {
    return IniText(load(path_)).readSections();
}

bool IniFile::sectionExists(const QString& section) const {
    return IniText(load(path_)).sectionExists(section);
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& pairs) {
    if (pairs.isEmpty())
        return;
    writePairs(path_, load(path_), section, pairs);
}

void IniFile::replaceSection(const QString& section, const QList<QPair<QString, QString>>& pairs) {
    const QByteArray data = load(path_);
    const std::optional<QByteArray> erased = withoutSection(data, section);
    if (!pairs.isEmpty())
        writePairs(path_, erased ? *erased : data, section, pairs);
    else if (erased)
        save(path_, *erased);
}

void IniFile::ensureSection(const QString& section) {
    const QStringView sectionName = checkedName(section, false, path_);
    const QByteArray data = load(path_);
    if (findSection(view(data), section, false))
        return;
    Output out(data.size() + sectionName.size() + 8);
    out.put(view(data));
    out.endLine();
    out.put('[');
    out.put(Bytes(sectionName.toUtf8().toStdString()));
    out.put(']');
    out.putLineBreak();
    out.save(path_);
}

void IniFile::eraseSection(const QString& section) {
    const QByteArray data = load(path_);
    if (const std::optional<QByteArray> erased = withoutSection(data, section))
        save(path_, *erased);
}

} // namespace platform
