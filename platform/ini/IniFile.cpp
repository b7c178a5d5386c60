#include "IniFile.h"

#include "../Error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QtAlgorithms>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// The file is read into one buffer and handled in place: lines are found and classified while a
// call walks them, names are compared on their bytes, and a write builds the new content in one
// pass from slices of the old one. Only the lines a write touches are rebuilt, every other line
// keeps its bytes and its own line ending. Names and values are decoded only where they are
// returned, or compared when they are not ASCII.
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

using Bytes = std::string_view; // a slice of the file buffer

const char crlf[] = "\r\n";

Bytes view(const QByteArray& data) {
    return Bytes(data.constData(), size_t(data.size()));
}

// The blanks that trimming drops: space and \t \n \v \f \r, as QByteArray::trimmed.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

Bytes trimmed(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin))
        ++begin;
    while (end > begin && isBlank(end[-1]))
        --end;
    return Bytes(begin, size_t(end - begin));
}

bool isAscii(Bytes bytes) {
    const char* p = bytes.data();
    const size_t n = bytes.size();
    size_t i = 0;
    quint64 any = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 w;
        std::memcpy(&w, p + i, 8);
        any |= w;
    }
    for (; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

// Four UTF-16 units as one word: their low bytes in order, as four bytes of text would load.
// Which units were not ASCII shows in the high bytes, kept apart (asciiCheck).
struct Four {
    quint32 bytes;
    quint64 asciiCheck; // zero when the four are ASCII
};
Four four16(const char16_t* p) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        quint64 q;
        std::memcpy(&q, p, 8);
        const quint64 check = q & 0xff80ff80ff80ff80ULL;
        q = (q | q >> 8) & 0x0000ffff0000ffffULL;
        return {quint32(q | q >> 16), check};
    } else {
        return {quint32(p[0] & 0xff) | quint32(p[1] & 0xff) << 8 | quint32(p[2] & 0xff) << 16 |
                    quint32(p[3] & 0xff) << 24,
                quint64((p[0] | p[1] | p[2] | p[3]) & 0xff80)};
    }
}

// Copies ASCII text one byte a unit; false, with only part copied, when the text is not ASCII.
bool narrowAscii(QStringView text, char* out) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const Four f = four16(p + i);
        if (f.asciiCheck)
            return false;
        qToLittleEndian(f.bytes, out + i);
    }
    for (; i < n; ++i) {
        if (p[i] >= 0x80)
            return false;
        out[i] = char(p[i]);
    }
    return true;
}

bool isAscii(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    quint64 any = 0;
    for (; i + 4 <= n; i += 4)
        any |= four16(p + i).asciiCheck;
    for (; i < n; ++i)
        any |= p[i] & 0xff80;
    return any == 0;
}

bool hasLineBreak(QStringView text) {
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Four units at a time while none is below 0x0e: a lane below it borrows into its top bit.
    for (; i + 4 <= n; i += 4) {
        quint64 q;
        std::memcpy(&q, p + i, 8);
        if ((q - 0x000e000e000e000eULL) & ~q & 0x8000800080008000ULL)
            break;
    }
    for (; i < n; ++i)
        if (p[i] == u'\r' || p[i] == u'\n')
            return true;
    return false;
}

char16_t lowerAscii(char16_t c) {
    return c >= 'A' && c <= 'Z' ? char16_t(c + ('a' - 'A')) : c;
}

// Windows-1252 where it differs from Latin-1; its five unassigned bytes stay C1 controls.
const char16_t cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decode(Bytes bytes) {
    if (isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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

Bytes unquoted(Bytes value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

enum class Kind {
    Other,   // blank, comment, or text that is neither header nor key
    Section, // a header: name set
    Text,    // may be a key: splitKey() tells
    Key,     // name and value set
};

struct Line {
    const char* begin = nullptr;   // its first byte
    const char* end = nullptr;     // after its line ending
    const char* text = nullptr;    // its first byte that is no blank (nor byte order mark)
    const char* textEnd = nullptr; // before its line ending
    Kind kind = Kind::Other;
    Bytes name;  // a section's or a key's name, trimmed
    Bytes value; // a key's value, trimmed
};

// Walks the lines of the file buffer. "\n" ends a line, "\r\n" counts as one ending, a lone CR
// stays in the line. Headers are recognised at once, keys only when asked for (splitKey).
class LineReader {
  public:
    explicit LineReader(Bytes data, const char* from = nullptr)
        : start_(data.data()), at_(from ? from : start_), end_(start_ + data.size()) {}

    const char* at() const { return at_; }

    bool next(Line& line) {
        if (at_ == end_)
            return false;
        const auto* nl = static_cast<const char*>(std::memchr(at_, '\n', size_t(end_ - at_)));
        const char* e = nl ? nl : end_;
        if (nl && e > at_ && e[-1] == '\r')
            --e;
        const char* s = at_;
        if (s == start_ && e - s >= 3 && std::memcmp(s, "\xEF\xBB\xBF", 3) == 0)
            s += 3;
        while (s < e && isBlank(*s))
            ++s;
        line.begin = at_;
        line.end = nl ? nl + 1 : end_;
        line.text = s;
        line.textEnd = e;
        at_ = line.end;
        line.kind = s == e || *s == ';' ? Kind::Other : *s == '[' ? header(line) : Kind::Text;
        return true;
    }

  private:
    static Kind header(Line& line) {
        // The name ends at the last ']' of the line; without one the line is no header.
        const char* close = line.textEnd;
        while (--close > line.text && *close != ']') {
        }
        if (close == line.text)
            return Kind::Other;
        line.name = trimmed(line.text + 1, close);
        return Kind::Section;
    }

    const char* start_;
    const char* at_;
    const char* end_;
};

// Whether the line is a key; makes a Text line a Key or Other.
bool splitKey(Line& line) {
    if (line.kind != Kind::Text)
        return line.kind == Kind::Key;
    line.kind = Kind::Other;
    const auto* eq =
        static_cast<const char*>(std::memchr(line.text, '=', size_t(line.textEnd - line.text)));
    if (!eq)
        return false;
    const char* nameEnd = eq;
    while (nameEnd > line.text && isBlank(nameEnd[-1]))
        --nameEnd;
    if (nameEnd == line.text)
        return false;
    line.kind = Kind::Key;
    line.name = Bytes(line.text, size_t(nameEnd - line.text));
    line.value = trimmed(eq + 1, line.textEnd);
    return true;
}

// A name as a caller asks for it, compared as names compare: trimmed and case-folded, the file's
// bytes decoded as UTF-8, else Windows-1252. ASCII against ASCII needs neither step.
class Wanted {
  public:
    explicit Wanted(const QString& name) : folded_(name.trimmed().toCaseFolded()) {
        ascii_ = isAscii(QStringView(folded_));
        if (ascii_)
            bytes_ = folded_.toLatin1();
        // No name in the file is empty or holds '='.
        never_ = folded_.isEmpty() || folded_.contains(QLatin1Char('='));
    }

    bool matches(Bytes name) const {
        if (ascii_ && qsizetype(name.size()) == bytes_.size() &&
            commonPrefix(name.data(), bytes_.size()) == bytes_.size())
            return true;
        // A name with other bytes may still fold to this one (KELVIN SIGN to "k").
        return !isAscii(name) && decode(name).toCaseFolded() == folded_;
    }

    // Whether the line is a key of this name. An ASCII name is compared with the start of the
    // line and needs no split: the first ASCII byte that differs tells it is another name.
    bool isKey(Line& line) const {
        if (never_ || (line.kind != Kind::Text && line.kind != Kind::Key))
            return false;
        if (ascii_) {
            const char* p = line.text;
            const qsizetype length = std::min(bytes_.size(), qsizetype(line.textEnd - p));
            const qsizetype i = commonPrefix(p, length);
            if (i < length && static_cast<unsigned char>(p[i]) >= 0x80)
                return splitKey(line) && matches(line.name);
            if (i < bytes_.size())
                return false;
            for (p += i; p < line.textEnd && isBlank(*p); ++p) {
            }
            return p < line.textEnd && *p == '=' && splitKey(line);
        }
        return splitKey(line) && matches(line.name);
    }

  private:
    // How many of the n bytes from p are those of the name, ignoring ASCII case.
    qsizetype commonPrefix(const char* p, qsizetype n) const {
        const char* want = bytes_.constData();
        qsizetype i = 0;
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            for (; i + 8 <= n; i += 8) {
                quint64 w, lowered;
                std::memcpy(&w, p + i, 8);
                std::memcpy(&lowered, want + i, 8);
                // As AsciiName::word on the low seven bits; a byte from 0x80 on keeps its top bit
                // and so differs from the name's.
                const quint64 x = w & 0x7f7f7f7f7f7f7f7fULL;
                const quint64 upper = ((x + 0x3f3f3f3f3f3f3f3fULL) ^ (x + 0x2525252525252525ULL)) &
                                      0x8080808080808080ULL;
                if (const quint64 diff = (w | upper >> 2) ^ lowered)
                    return i + qCountTrailingZeroBits(diff) / 8;
            }
        }
        while (i < n && lowerAscii(static_cast<unsigned char>(p[i])) == want[i])
            ++i;
        return i;
    }

    QString folded_;
    QByteArray bytes_; // folded_ when it is ASCII
    bool ascii_ = false;
    bool never_ = false;
};

// Four units of ASCII text, one to a byte: bytes as they are, UTF-16 units packed.
quint32 four(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
quint32 four(const char16_t* p) {
    return four16(p).bytes;
}
template <typename Unit> quint64 eight(const Unit* p) {
    return quint64(four(p)) | quint64(four(p + 4)) << 32;
}

// The text of a name as words of eight units, lowered: the full words from the start, then the
// last eight units (overlapping); shorter names in one word made of loads that overlap. Two names
// of equal size are equal ignoring ASCII case when their words are equal.
template <typename Unit> quint64 word(const Unit* p, qsizetype size, qsizetype at) {
    quint64 w;
    if (size >= 8)
        w = eight(p + std::min(at, size - 8));
    else if (size >= 4)
        w = quint64(four(p)) | quint64(four(p + size - 4)) << 32;
    else if (size > 0)
        w = quint64(p[0]) | quint64(p[size / 2]) << 8 | quint64(p[size - 1]) << 16;
    else
        w = 0;
    // Bit 7 of each byte b + 0x3f is set from 'A' on, of b + 0x25 after 'Z' (b < 0x80, so
    // nothing carries); where they differ, 0x20 is added.
    const quint64 upper =
        ((w + 0x3f3f3f3f3f3f3f3fULL) ^ (w + 0x2525252525252525ULL)) & 0x8080808080808080ULL;
    return w | (upper >> 2);
}

// Whether the text is ASCII and the bytes are the same, unit for unit: then they are one name.
bool sameAscii(QStringView text, Bytes bytes) {
    const qsizetype n = text.size();
    if (n != qsizetype(bytes.size()))
        return false;
    const char16_t* p = text.utf16();
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        const Four f = four16(p + i);
        if (f.asciiCheck || f.bytes != four(bytes.data() + i))
            return false;
    }
    for (; i < n; ++i)
        if (p[i] >= 0x80 || p[i] != static_cast<unsigned char>(bytes[size_t(i)]))
            return false;
    return true;
}

// A name of ASCII text in 8- or 16-bit units; compared ignoring ASCII case.
struct AsciiName {
    const void* data;
    qsizetype size;
    bool wide;

    static AsciiName of(Bytes bytes) { return {bytes.data(), qsizetype(bytes.size()), false}; }
    static AsciiName of(QStringView text) { return {text.utf16(), text.size(), true}; }

    quint64 word(qsizetype at) const {
        return wide ? platform::word(static_cast<const char16_t*>(data), size, at)
                    : platform::word(static_cast<const char*>(data), size, at);
    }
    // Where the words start: 0, 8, ... while a full word fits, then the last one.
    qsizetype words() const { return size <= 8 ? 1 : (size + 7) / 8; }

    quint32 hash() const {
        quint64 h = quint64(size) * 0x9e3779b97f4a7c15ULL;
        for (qsizetype i = 0, n = words(); i < n; ++i)
            h = (h ^ word(8 * i)) * 0xff51afd7ed558ccdULL;
        // A product carries only upwards: the last step brings every bit down to the low ones,
        // which pick the slot.
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return quint32(h);
    }

    bool operator==(const AsciiName& other) const {
        if (size != other.size)
            return false;
        for (qsizetype i = 0, n = words(); i < n; ++i)
            if (word(8 * i) != other.word(8 * i))
                return false;
        return true;
    }

    QString folded() const {
        QString text(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i)
            text[i] = QChar(lowerAscii(wide ? static_cast<const char16_t*>(data)[i]
                                            : static_cast<const unsigned char*>(data)[i]));
        return text;
    }
};

// Numbered names; a name is found under any name equal to it as names compare (see Wanted). The
// table holds hashes and numbers only: nameOf(number) gives back the text of an ASCII name, a
// view that must outlive the table. ASCII names go to an open-addressing table, the hash kept in
// each slot so that a probe rarely reads a name; names that are not ASCII, to hashes of their
// folding.
template <typename NameOf> class NameTable {
  public:
    explicit NameTable(NameOf nameOf, qsizetype expected = 0) : nameOf_(std::move(nameOf)) {
        size_t size = 256;
        while (4 * size_t(expected) > 3 * size)
            size *= 2;
        slots_.assign(size, Slot{0, unused});
    }

    // The number kept for the name, and whether the name was new (and so keeps `number`).
    template <typename Name> std::pair<int, bool> insert(Name name, int number) {
        return insert(name, isAscii(name), number);
    }
    template <typename Name> std::pair<int, bool> insert(Name name, bool ascii, int number) {
        if (ascii)
            return insertAscii(AsciiName::of(name), number);
        return insertFolded(toFolded(name), number);
    }

    template <typename Name> std::optional<int> find(Name name) const {
        if (!isAscii(name))
            return findFolded(toFolded(name));
        const AsciiName ascii = AsciiName::of(name);
        if (const Slot& slot = slots_[slotOf(ascii, ascii.hash())]; slot.number != unused)
            return slot.number;
        if (foldedToAscii_.isEmpty())
            return std::nullopt;
        return value(foldedToAscii_, ascii.folded());
    }

  private:
    struct Slot {
        quint32 hash;
        int number;
    };
    static constexpr int unused = std::numeric_limits<int>::min();

    static QString toFolded(Bytes fileName) { return decode(fileName).toCaseFolded(); }
    static QString toFolded(QStringView callerName) { return callerName.toString().toCaseFolded(); }

    static std::optional<int> value(const QHash<QString, int>& hash, const QString& key) {
        const auto it = hash.constFind(key);
        return it == hash.cend() ? std::nullopt : std::optional<int>(*it);
    }

    // The slot of the name, or the unused slot where it goes.
    size_t slotOf(const AsciiName& name, quint32 hash) const {
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.number == unused || (slot.hash == hash && nameOf_(slot.number) == name))
                return i;
        }
    }

    std::pair<int, bool> insertAscii(const AsciiName& name, int number) {
        // An ASCII name may equal one that is not ASCII: KELVIN SIGN folds to "k".
        if (!foldedToAscii_.isEmpty())
            if (const auto kept = value(foldedToAscii_, name.folded()))
                return {*kept, false};
        if (4 * (used_ + 1) > 3 * slots_.size())
            rehash(2 * slots_.size());
        const quint32 hash = name.hash();
        Slot& slot = slots_[slotOf(name, hash)];
        if (slot.number != unused)
            return {slot.number, false};
        slot = {hash, number};
        ++used_;
        return {number, true};
    }

    std::optional<int> findFolded(const QString& folded) const {
        if (!isAscii(QStringView(folded)))
            return value(other_, folded);
        const AsciiName ascii = AsciiName::of(QStringView(folded));
        if (const Slot& slot = slots_[slotOf(ascii, ascii.hash())]; slot.number != unused)
            return slot.number;
        return value(foldedToAscii_, folded);
    }

    std::pair<int, bool> insertFolded(const QString& folded, int number) {
        if (const auto kept = findFolded(folded))
            return {*kept, false};
        (isAscii(QStringView(folded)) ? foldedToAscii_ : other_).insert(folded, number);
        return {number, true};
    }

    void rehash(size_t size) {
        std::vector<Slot> table(size, Slot{0, unused});
        const size_t mask = size - 1;
        for (const Slot& slot : slots_) {
            if (slot.number == unused)
                continue;
            size_t i = slot.hash & mask;
            while (table[i].number != unused)
                i = (i + 1) & mask;
            table[i] = slot;
        }
        slots_.swap(table);
    }

    NameOf nameOf_;
    std::vector<Slot> slots_; // a power of two in size, at most three quarters in use
    size_t used_ = 0;
    QHash<QString, int> foldedToAscii_; // names that are not ASCII but fold to ASCII
    QHash<QString, int> other_;
};

QString quoted(const QString& path) {
    return QLatin1Char('"') + path + QLatin1Char('"');
}

[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw Error(QStringLiteral("Cannot %1 the file %2: %3")
                    .arg(QLatin1String(what), quoted(path), qt_error_string(error)));
}

// A missing file reads as an empty one. An unreadable one reads as empty too, except before a
// write, which must not replace content it could not see.
QByteArray load(const QString& path, bool forWrite) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Missing is what QFile::exists() calls missing: a link to nowhere is there, unreadable.
        const int error = errno;
        if (forWrite && QFile(path).exists())
            fail("read", path, error);
        return {};
    }
    QByteArray data;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else {
        // One byte more than the size, so that the read which finds the end needs no growth.
        data.resize(qsizetype(st.st_size) + 1);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size())
                data.resize(data.size() * 2);
            const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
            if (n > 0)
                filled += n;
            else if (n == 0)
                break;
            else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
        data.resize(filled);
    }
    ::close(fd);
    if (error != 0) {
        if (forWrite)
            fail("read", path, error);
        return {};
    }
    return data;
}

// The new content of a file, written to its temporary file through a buffer of its own. After a
// failed write the rest is dropped and finish() tells the error.
class Output {
  public:
    explicit Output(int fd)
        : fd_(fd), buffer_(capacity, Qt::Uninitialized), begin_(buffer_.data()), p_(begin_),
          end_(begin_ + capacity) {}

    void put(const char* from, const char* to) {
        const qsizetype n = to - from;
        if (n > end_ - p_) {
            flush();
            if (n > capacity / 2) { // large untouched runs of the old content go straight out
                writeAll(from, n);
                last_ = to[-1];
                return;
            }
        }
        std::memcpy(p_, from, size_t(n));
        p_ += n;
    }
    void put(Bytes bytes) { put(bytes.data(), bytes.data() + bytes.size()); }
    void put(char c) {
        if (p_ == end_)
            flush();
        *p_++ = c;
    }
    void putLineBreak() {
        if (end_ - p_ < 2)
            flush();
        *p_++ = '\r';
        *p_++ = '\n';
    }
    void putUtf8(QStringView text) {
        if (text.size() <= capacity / 2) {
            if (text.size() > end_ - p_)
                flush();
            if (narrowAscii(text, p_)) {
                p_ += text.size();
                return;
            }
        }
        const QByteArray utf8 = text.toUtf8();
        put(utf8.constData(), utf8.constData() + utf8.size());
    }
    // Lines added after a last line without a line break need one first.
    void endLine() {
        const std::optional<char> last = p_ != begin_ ? std::optional<char>(p_[-1]) : last_;
        if (last && *last != '\n')
            putLineBreak();
    }

    int finish() {
        flush();
        return error_;
    }

  private:
    static constexpr qsizetype capacity = 64 * 1024;

    void flush() {
        if (p_ == begin_)
            return;
        last_ = p_[-1];
        writeAll(begin_, p_ - begin_);
        p_ = begin_;
    }
    void writeAll(const char* from, qsizetype n) {
        while (error_ == 0 && n > 0) {
            const ssize_t written = ::write(fd_, from, size_t(n));
            if (written > 0) {
                from += written;
                n -= written;
            } else if (written == 0 || errno != EINTR) {
                error_ = written == 0 ? EIO : errno;
            }
        }
    }

    int fd_;
    QByteArray buffer_;
    char* begin_;
    char* p_;
    char* end_;
    std::optional<char> last_; // the last byte that left the buffer
    int error_ = 0;
};

// Writes the new content, as produce(Output&) gives it, to a new file beside the old one and
// renames it over the old one: whenever the process is stopped, the file holds its old or its new
// content, never a part. There is no fsync: it costs more than the rest of a write of the history
// file, which the sweep rewrites after every address, and all it would add is that the last
// writes outlive a power loss. A symbolic link stays and the file it leads to is replaced; that
// file's permission bits are kept.
template <typename Produce> void save(const QString& path, Produce produce) {
    QByteArray target = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Links to links are followed to the end; a loop leaves the name itself to be replaced.
        QFileInfo link(path);
        int depth = 128;
        while (--depth && link.isSymLink())
            link.setFile(link.symLinkTarget());
        if (depth > 0)
            target = QFile::encodeName(link.filePath());
    }
    const bool existed = ::stat(target.constData(), &st) == 0;
    if (existed && ::access(target.constData(), W_OK) != 0)
        throw Error(QStringLiteral("Cannot write the file %1: it is read-only").arg(quoted(path)));
    const mode_t mode = existed ? st.st_mode & 07777 : 0666;

    QByteArray temp;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; fd < 0 && error == EEXIST && attempt < 100; ++attempt) {
        temp =
            target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        // The umask narrows a new file's mode as it would narrow the file's own.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
        error = fd < 0 ? errno : 0;
    }
    if (fd < 0)
        fail("write", path, error);

    if (existed && ::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0) {
        Output out(fd);
        try {
            produce(out);
        } catch (...) {
            ::close(fd);
            ::unlink(temp.constData());
            throw;
        }
        error = out.finish();
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        fail("write", path, error);
    }
}

// Names and values that would not read back as written are refused rather than written.
struct CheckedName {
    QStringView text; // trimmed
    bool ascii;
};
template <bool isKey> CheckedName checkedName(const QString& name, const QString& path) {
    QStringView t(name);
    if (!t.isEmpty() && (t.front().isSpace() || t.back().isSpace()))
        t = t.trimmed();
    bool bad = t.isEmpty() || (isKey && (t.front() == u'[' || t.front() == u';'));
    char16_t any = 0;
    for (const QChar q : t) {
        const char16_t c = q.unicode();
        any |= c;
        bad |= (c == u'\r') | (c == u'\n') | (isKey ? c == u'=' : (c == u'[') | (c == u']'));
    }
    if (bad)
        throw Error(QStringLiteral("The %1 name %2 cannot be written to the file %3")
                        .arg(QLatin1String(isKey ? "key" : "section"), quoted(name), quoted(path)));
    return {t, any < 0x80};
}

void checkValue(const QString& key, const QString& value, const QString& path) {
    if (hasLineBreak(value))
        throw Error(QStringLiteral("The value of %1 holds a line break and cannot be written "
                                   "to the file %2")
                        .arg(quoted(key), quoted(path)));
}

// Moves the reader past the header of the first section of that name; false when there is none.
bool seekSection(LineReader& reader, const QString& section, const char** header = nullptr) {
    const Wanted wanted(section);
    Line line;
    while (reader.next(line)) {
        if (line.kind == Kind::Section && wanted.matches(line.name)) {
            if (header)
                *header = line.begin;
            return true;
        }
    }
    return false;
}

const QString& nameText(const QString& key) {
    return key;
}
const QString& nameText(const QPair<QString, QString>& pair) {
    return pair.first;
}

// The first of each name among the keys of the section, in file order, as given by
// make(name, value).
template <typename Item, typename Make>
QList<Item> firstKeys(const QString& path, const QString& section, Make make) {
    const QByteArray data = load(path, false);
    QList<Item> items;
    LineReader reader(view(data));
    if (!seekSection(reader, section))
        return items;
    // Sized for a key in every 32 bytes of what follows, so that a history file needs no growth.
    const qsizetype expected = (data.constData() + data.size() - reader.at()) / 32;
    items.reserve(expected);
    NameTable seen([&](int i) { return AsciiName::of(QStringView(nameText(items[i]))); }, expected);
    Line line;
    while (reader.next(line) && line.kind != Kind::Section)
        if (splitKey(line) && seen.insert(line.name, int(items.size())).second)
            items.push_back(make(line));
    return items;
}

} // namespace

QString decodeFileText(const QByteArray& bytes) {
    return decode(Bytes(bytes.constData(), size_t(bytes.size())));
}

IniFile::IniFile(QString path) : path_(std::move(path)) {}

bool IniFile::exists() const {
    return QFileInfo(path_).isFile();
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const QByteArray data = load(path_, false);
    LineReader reader(view(data));
    if (!seekSection(reader, section))
        return std::nullopt;
    const Wanted wanted(key);
    Line line;
    while (reader.next(line) && line.kind != Kind::Section)
        if (wanted.isKey(line))
            return decode(unquoted(line.value));
    return std::nullopt;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    return value(section, key).value_or(def);
}

QStringList IniFile::readSection(const QString& section) const {
    return firstKeys<QString>(path_, section, [](const Line& line) { return decode(line.name); });
}

QList<QPair<QString, QString>> IniFile::readSectionValues(const QString& section) const {
    return firstKeys<QPair<QString, QString>>(path_, section, [](const Line& line) {
        return qMakePair(decode(line.name), decode(unquoted(line.value)));
    });
}

QStringList IniFile::readSections() const {
    const QByteArray data = load(path_, false);
    QStringList sections;
    NameTable seen([&](int i) { return AsciiName::of(QStringView(sections[i])); });
    LineReader reader(view(data));
    Line line;
    while (reader.next(line))
        if (line.kind == Kind::Section && seen.insert(line.name, int(sections.size())).second)
            sections.push_back(decode(line.name));
    return sections;
}

bool IniFile::sectionExists(const QString& section) const {
    const QByteArray data = load(path_, false);
    LineReader reader(view(data));
    return seekSection(reader, section);
}

// Writes the pairs into the file whose content is `data`, replacing the file at `path`.
static void writePairs(const QString& path, const QByteArray& data, const QString& section,
                const QList<QPair<QString, QString>>& pairs) {
    const QStringView sectionName = checkedName<false>(section, path).text;

    // Each name of the pairs once: written with its first spelling and its last value.
    struct Key {
        QStringView name;
        int last;
        bool ascii;
        bool inFile = false;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(pairs.size()));
    NameTable index([&](int i) { return AsciiName::of(keys[size_t(i)].name); }, pairs.size());
    for (int i = 0; i < pairs.size(); ++i) {
        // The texts lie apart on the heap: fetch those of a later pair ahead.
        if (i + 4 < pairs.size()) {
            __builtin_prefetch(pairs[i + 4].first.constData());
            __builtin_prefetch(pairs[i + 4].second.constData());
        }
        const auto& [key, value] = pairs[i];
        const CheckedName name = checkedName<true>(key, path);
        checkValue(key, value, path);
        const auto [at, isNew] = index.insert(name.text, name.ascii, int(keys.size()));
        if (isNew)
            keys.push_back({name.text, i, name.ascii});
        else
            keys[size_t(at)].last = i;
    }

    // A few names are looked for on the lines themselves, most of which then need no split.
    std::vector<Wanted> few;
    if (keys.size() <= 4)
        for (const Key& key : keys)
            few.emplace_back(key.name.toString());
    const auto keyOf = [&](Line& line, size_t next) -> std::optional<int> {
        if (!few.empty()) {
            for (size_t k = 0; k < few.size(); ++k)
                if (few[k].isKey(line))
                    return int(k);
            return std::nullopt;
        }
        if (!splitKey(line))
            return std::nullopt;
        // A list written back mostly keeps the order of the file; equal to a key is that key.
        if (next < keys.size() && sameAscii(keys[next].name, line.name))
            return int(next);
        return index.find(line.name);
    };

    LineReader reader(view(data));
    const bool found = seekSection(reader, section);
    save(path, [&](Output& out) {
        const char* const dataEnd = data.constData() + data.size();
        const char* copied = data.constData();
        const char* lastKeyEnd = found ? reader.at() : dataEnd; // after the header at first
        const char* sectionEnd = dataEnd;
        size_t inFile = 0;
        size_t next = 0; // the key after the one last found, tried first
        Line line;
        while (found && reader.next(line)) {
            if (line.kind == Kind::Section) {
                sectionEnd = line.begin;
                break;
            }
            const std::optional<int> at = keyOf(line, next);
            if (!at || keys[size_t(*at)].inFile) // the first of equal keys is the one written
                continue;
            next = size_t(*at) + 1;
            Key& key = keys[size_t(*at)];
            key.inFile = true;
            ++inFile;
            // The key keeps its spelling in the file, bytes and all.
            out.put(copied, line.begin);
            out.put(line.name);
            out.put('=');
            out.putUtf8(pairs[key.last].second);
            out.putLineBreak();
            copied = lastKeyEnd = line.end;
        }
        // New keys go after the last key of the section, else after its header, else at the end.
        const char* insertAt = lastKeyEnd;
        if (found && inFile < keys.size()) {
            LineReader rest(Bytes(data.constData(), size_t(sectionEnd - data.constData())),
                            lastKeyEnd);
            while (rest.next(line))
                if (splitKey(line))
                    insertAt = line.end;
        }
        out.put(copied, insertAt);
        if (inFile < keys.size()) {
            out.endLine();
            if (!found) {
                out.put('[');
                out.putUtf8(sectionName);
                out.put(']');
                out.putLineBreak();
            }
            for (const Key& key : keys) {
                if (key.inFile)
                    continue;
                out.putUtf8(key.name);
                out.put('=');
                out.putUtf8(pairs[key.last].second);
                out.putLineBreak();
            }
        }
        out.put(insertAt, dataEnd);
    });
}

// The content without the first section of that name (its header and every line of it);
// std::nullopt when there is no such section.
static std::optional<QByteArray> withoutSection(const QByteArray& data, const QString& section) {
    LineReader reader(view(data));
    const char* header = nullptr;
    if (!seekSection(reader, section, &header))
        return std::nullopt;
    const char* const dataEnd = data.constData() + data.size();
    const char* end = dataEnd;
    Line line;
    while (reader.next(line)) {
        if (line.kind == Kind::Section) {
            end = line.begin;
            break;
        }
    }
    QByteArray out(data.constData(), qsizetype(header - data.constData()));
    out.append(end, qsizetype(dataEnd - end));
    return out;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString& section, const QList<QPair<QString, QString>>& pairs) {
    if (pairs.isEmpty())
        return;
    writePairs(path_, load(path_, true), section, pairs);
}

void IniFile::replaceSection(const QString& section,
                             const QList<QPair<QString, QString>>& pairs) {
    const QByteArray data = load(path_, true);
    const std::optional<QByteArray> erased = withoutSection(data, section);
    if (!pairs.isEmpty())
        writePairs(path_, erased ? *erased : data, section, pairs);
    else if (erased)
        save(path_, [&](Output& out) { out.put(view(*erased)); });
}

void IniFile::ensureSection(const QString& section) {
    const QStringView sectionName = checkedName<false>(section, path_).text;
    const QByteArray data = load(path_, true);
    LineReader reader(view(data));
    if (seekSection(reader, section))
        return;
    save(path_, [&](Output& out) {
        out.put(view(data));
        out.endLine();
        out.put('[');
        out.putUtf8(sectionName);
        out.put(']');
        out.putLineBreak();
    });
}

void IniFile::eraseSection(const QString& section) {
    const QByteArray data = load(path_, true);
    if (const std::optional<QByteArray> erased = withoutSection(data, section))
        save(path_, [&](Output& out) { out.put(view(*erased)); });
}

} // namespace platform
