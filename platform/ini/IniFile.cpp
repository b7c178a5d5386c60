#include "IniFile.h"

#include "../Error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QVector>

// The file is handled as raw byte lines: only the lines a write touches are rebuilt, every other
// line keeps its bytes and its own line ending. Names and values are decoded only to be compared
// or returned.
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

const QByteArray crlf = QByteArrayLiteral("\r\n");

struct Line {
    QByteArray text; // without its line ending
    QByteArray eol;  // "\r\n", "\n", or empty for a last line without a line break
};

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    QByteArray name;  // the section's or the key's name, trimmed
    QByteArray value; // a key's value, trimmed
};

Parsed classify(QByteArray text, bool firstLine) {
    if (firstLine && text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QByteArray t = text.trimmed();
    Parsed p;
    if (t.startsWith('[')) {
        const qsizetype close = t.lastIndexOf(']');
        if (close > 0) {
            p.kind = Kind::Section;
            p.name = t.mid(1, close - 1).trimmed();
        }
        return p;
    }
    if (t.startsWith(';'))
        return p;
    const qsizetype eq = t.indexOf('=');
    if (eq < 0)
        return p;
    p.name = t.left(eq).trimmed();
    if (p.name.isEmpty())
        return p;
    p.kind = Kind::Key;
    p.value = t.mid(eq + 1).trimmed();
    return p;
}

// Windows-1252 where it differs from Latin-1; its five unassigned bytes stay C1 controls.
const char16_t cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decode(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    text.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        text[i] = QChar(b >= 0x80 && b < 0xA0 ? cp1252High[b - 0x80] : char16_t(b));
    }
    return text;
}

QString folded(const QByteArray& name) {
    return decode(name).toCaseFolded();
}
QString folded(const QString& name) {
    return name.trimmed().toCaseFolded();
}

QByteArray unquoted(const QByteArray& value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

struct Document {
    QVector<Line> lines;
    QVector<Parsed> parsed;

    // The first section of that name: [header, end) of its lines, or {-1, -1}.
    std::pair<int, int> find(const QString& section) const {
        const QString want = folded(section);
        for (int i = 0; i < parsed.size(); ++i) {
            if (parsed[i].kind != Kind::Section || folded(parsed[i].name) != want)
                continue;
            int end = i + 1;
            while (end < parsed.size() && parsed[end].kind != Kind::Section)
                ++end;
            return {i, end};
        }
        return {-1, -1};
    }

    // The line of the first key of that name in the section, or -1.
    int findKey(const QString& section, const QString& key) const {
        const auto [header, end] = find(section);
        const QString want = folded(key);
        for (int i = header + 1; header >= 0 && i < end; ++i)
            if (parsed[i].kind == Kind::Key && folded(parsed[i].name) == want)
                return i;
        return -1;
    }

    QByteArray bytes() const {
        QByteArray out;
        for (const Line& line : lines)
            out += line.text + line.eol;
        return out;
    }
};

Document parse(const QByteArray& data) {
    Document doc;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.text = data.mid(start);
            start = data.size();
        } else {
            line.text = data.mid(start, nl - start);
            line.eol = "\n";
            if (line.text.endsWith('\r')) {
                line.text.chop(1);
                line.eol = crlf;
            }
            start = nl + 1;
        }
        doc.parsed.push_back(classify(line.text, doc.lines.isEmpty()));
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

QString quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

// A missing file reads as an empty one. An unreadable one reads as empty too, except before a
// write, which must not replace content it could not see.
Document load(const QString& path, bool forWrite) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        if (forWrite)
            throw Error(QStringLiteral("Cannot read the file %1: %2")
                            .arg(quoted(path), file.errorString()));
        return {};
    }
    return parse(file.readAll());
}

void save(const QString& path, const Document& doc) {
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable())
        throw Error(QStringLiteral("Cannot write the file %1: it is read-only").arg(quoted(path)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(
            QStringLiteral("Cannot write the file %1: %2").arg(quoted(path), file.errorString()));
    file.write(doc.bytes());
    if (!file.commit())
        throw Error(
            QStringLiteral("Cannot write the file %1: %2").arg(quoted(path), file.errorString()));
}

// Names and values that would not read back as written are refused rather than written.
QByteArray checkedName(const QString& name, const char* what, const char* forbidden,
                       const QString& path) {
    const QString t = name.trimmed();
    bool bad = t.isEmpty() || t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    for (const char* c = forbidden; *c && !bad; ++c)
        bad = t.contains(QLatin1Char(*c));
    if (!bad && qstrcmp(what, "key") == 0)
        bad = t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char(';'));
    if (bad)
        throw Error(QStringLiteral("The %1 name %2 cannot be written to the file %3")
                        .arg(QLatin1String(what), quoted(name), quoted(path)));
    return t.toUtf8();
}

QByteArray checkedValue(const QString& key, const QString& value, const QString& path) {
    if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
        throw Error(QStringLiteral("The value of %1 holds a line break and cannot be written to "
                                   "the file %2")
                        .arg(quoted(key), quoted(path)));
    return value.toUtf8();
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::exists() const {
    return QFileInfo(path_).isFile();
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Document doc = load(path_, false);
    const int line = doc.findKey(section, key);
    if (line < 0)
        return std::nullopt;
    return decode(unquoted(doc.parsed[line].value));
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

QStringList IniFile::readSection(const QString& section) const {
    QStringList keys;
    for (const auto& pair : readSectionValues(section))
        keys.push_back(pair.first);
    return keys;
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const {
    const Document doc = load(path_, false);
    const auto [header, end] = doc.find(section);
    QList<QPair<QString, QString>> pairs;
    QSet<QString> seen;
    for (int i = header + 1; header >= 0 && i < end; ++i) {
        if (doc.parsed[i].kind != Kind::Key)
            continue;
        const QString name = decode(doc.parsed[i].name);
        if (!seen.contains(name.toCaseFolded())) {
            seen.insert(name.toCaseFolded());
            pairs.push_back({name, decode(unquoted(doc.parsed[i].value))});
        }
    }
    return pairs;
}

QStringList IniFile::readSections() const {
    const Document doc = load(path_, false);
    QStringList sections;
    QSet<QString> seen;
    for (const Parsed& p : doc.parsed) {
        if (p.kind != Kind::Section)
            continue;
        const QString name = decode(p.name);
        if (!seen.contains(name.toCaseFolded())) {
            seen.insert(name.toCaseFolded());
            sections.push_back(name);
        }
    }
    return sections;
}

bool IniFile::sectionExists(const QString& section) const {
    return load(path_, false).find(section).first >= 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& pairs) {
    if (pairs.isEmpty())
        return;
    const QByteArray sectionName = checkedName(section, "section", "[]", path_);
    Document doc = load(path_, true);
    auto [header, end] = doc.find(section);

    // New lines go to `added`, inserted at `insertAt` at the end. A key maps to its line in the
    // file (>= 0) or to its place in `added` (-1 - index).
    QVector<Line> added;
    QVector<QByteArray> addedKeys;
    QHash<QString, int> lineOfKey;
    int insertAt = doc.lines.size();
    if (header >= 0) {
        insertAt = header + 1;
        for (int i = header + 1; i < end; ++i) {
            if (doc.parsed[i].kind != Kind::Key)
                continue;
            const QString k = folded(doc.parsed[i].name);
            if (!lineOfKey.contains(k)) // the first of equal keys is the one written
                lineOfKey.insert(k, i);
            insertAt = i + 1;
        }
    } else {
        added.push_back({'[' + sectionName + ']', crlf});
        addedKeys.push_back({});
    }

    for (const auto& [key, value] : pairs) {
        const QByteArray keyName = checkedName(key, "key", "=", path_);
        const QByteArray valueBytes = checkedValue(key, value, path_);
        const QString k = folded(key);
        const auto it = lineOfKey.constFind(k);
        if (it == lineOfKey.cend()) {
            lineOfKey.insert(k, -1 - int(added.size()));
            added.push_back({keyName + '=' + valueBytes, crlf});
            addedKeys.push_back(keyName);
        } else if (*it >= 0) {
            // The key keeps its spelling in the file, bytes and all.
            doc.lines[*it] = {doc.parsed[*it].name + '=' + valueBytes, crlf};
        } else {
            const int a = -1 - *it;
            added[a].text = addedKeys[a] + '=' + valueBytes;
        }
    }

    if (!added.isEmpty()) {
        if (insertAt > 0 && doc.lines[insertAt - 1].eol.isEmpty())
            doc.lines[insertAt - 1].eol = crlf;
        doc.lines.insert(insertAt, added.size(), Line{});
        std::move(added.begin(), added.end(), doc.lines.begin() + insertAt);
    }
    save(path_, doc);
}

void IniFile::ensureSection(const QString& section) {
    const QByteArray sectionName = checkedName(section, "section", "[]", path_);
    Document doc = load(path_, true);
    if (doc.find(section).first >= 0)
        return;
    if (!doc.lines.isEmpty() && doc.lines.back().eol.isEmpty())
        doc.lines.back().eol = crlf;
    doc.lines.push_back({'[' + sectionName + ']', crlf});
    save(path_, doc);
}

void IniFile::eraseSection(const QString& section) {
    Document doc = load(path_, true);
    const auto [header, end] = doc.find(section);
    if (header < 0)
        return;
    doc.lines.remove(header, end - header);
    save(path_, doc);
}

} // namespace platform
