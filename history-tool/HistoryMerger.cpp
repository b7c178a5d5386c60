#include "HistoryMerger.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLines.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/HistorySection.h"
#include "probing/core/RangeWalk.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace history_tool {

namespace {

namespace ini = platform::ini;

constexpr qint64 kNever = std::numeric_limits<qint64>::min() + 1; // an empty value
constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();    // only unreadable values

// Files are read in pieces of this size.
constexpr qsizetype kPiece = qsizetype(4) << 20;

QString text(ini::Bytes bytes) {
    if (ini::isAscii(bytes))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    return platform::decodeFileText(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

bool isHistorySection(ini::Bytes name) {
    static const QString section = QString::fromLatin1(HistorySection);
    if (ini::isAscii(name))
        return QLatin1String(name.data(), qsizetype(name.size()))
                   .compare(section, Qt::CaseInsensitive) == 0;
    return text(name).toCaseFolded() == section.toCaseFolded();
}

// Whether `a` is the later last answer of one address: an answer beats none; of two equal
// instants the smaller text wins, so the files may come in any order.
bool later(qint64 a, const QString& aStored, const QString& aAddress, qint64 b,
           const QString& bStored, const QString& bAddress) {
    if ((a == kNever) != (b == kNever))
        return a != kNever;
    if (a != b)
        return a > b;
    if (aStored != bStored)
        return aStored < bStored;
    return aAddress < bAddress;
}

} // namespace

HistoryMerger::HistoryMerger() : reader_(std::make_unique<platform::DateTimeReader>()) {}

HistoryMerger::~HistoryMerger() = default;

void HistoryMerger::add(const QString& file) {
    struct stat st {};
    const platform::FileDescriptor fd = platform::openRegularFile(file, O_RDONLY, &st);
    if (!fd.isOpen())
        throw platform::Error(QCoreApplication::translate("HistoryTool", "%1: no such file")
                                  .arg(platform::shownText(file)));
    files_ << file;
    QSet<QString> otherKeys; // of this file: the first line of a key counts
    // A line feed (so that a byte order mark is looked for at the file's start only), the rest
    // of the last piece's last line, then the next piece.
    QByteArray buffer(1, '\n');
    bool inside = false, seen = false, ended = false, first = true;
    int number = 0;
    for (bool more = true; more && !ended;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + kPiece);
        ssize_t n;
        while ((n = ::read(fd.get(), buffer.data() + kept, size_t(kPiece))) < 0 && errno == EINTR) {
        }
        if (n < 0)
            platform::failFile("read", file, errno);
        buffer.resize(kept + qsizetype(n));
        more = n > 0;
        if (std::memchr(buffer.constData() + kept, '\0', size_t(n)))
            throw platform::Error(QCoreApplication::translate(
                                      "Ini", "Cannot read the file %1: it holds a NUL byte, so it "
                                             "is no text in the locale's encoding")
                                      .arg(platform::quotedPath(file)));
        // The lines up to the last line feed are whole; at the end of the file all are.
        const qsizetype end = more ? buffer.lastIndexOf('\n') + 1 : buffer.size();
        if (end <= 1)
            continue;
        const bool bom = first && buffer.mid(1, 3) == "\xEF\xBB\xBF";
        first = false;
        ini::LineReader reader(ini::Bytes(buffer.constData(), size_t(end)), bom ? 4 : 1);
        ini::Line line;
        while (reader.next(line)) {
            ++number;
            if (line.kind == ini::Kind::Section) {
                if (inside) {
                    ended = true; // the first section of the name only
                    break;
                }
                inside = !seen && isHistorySection(line.name);
                seen = seen || inside;
            } else if (inside && line.kind == ini::Kind::Key) {
                const std::optional<quint32> address = CanonicalAddress(line.name);
                std::optional<quint32> known;
                if (address) {
                    known = index_.find(*address);
                    if (known && records_[*known].seenIn == files_.size())
                        continue;
                } else if (!std::as_const(otherKeys).contains(text(line.name).toLower())) {
                    otherKeys.insert(text(line.name).toLower());
                } else {
                    continue;
                }
                take(file, number, address, known,
                     QByteArray(line.name.data(), qsizetype(line.name.size())),
                     QByteArray(ini::unquoted(line.value).data(),
                                qsizetype(ini::unquoted(line.value).size())));
            }
        }
        buffer.remove(1, end - 1);
    }
}

void HistoryMerger::take(const QString& file, int line, std::optional<quint32> address,
                         std::optional<quint32> known, const QByteArray& key,
                         const QByteArray& value) {
    qint64 answered = kNever;
    const QString stored = text(ini::view(value));
    if (!value.isEmpty()) {
        try {
            answered = reader_->readSecsSinceEpoch(stored) * 1000;
        } catch (const platform::Error&) {
            errors_ << QCoreApplication::translate(
                           "HistoryTool", "%1:%2: the last answer \"%3\" of %4 cannot be read as a "
                                          "date and time; this file gives %4 no line")
                           .arg(platform::shownText(file))
                           .arg(line)
                           .arg(platform::shownValue(stored),
                                platform::shownText(text(ini::view(key))));
            answered = kAbsent;
        }
    }
    const quint16 fileIndex = quint16(files_.size());
    if (!address) {
        if (answered == kAbsent)
            return;
        const QString name = text(ini::view(key));
        HistoryEntry e{name, stored, answered == kNever ? std::nullopt : std::optional(answered),
                       file};
        const auto it = others_.find(name.toLower());
        if (it == others_.end())
            others_.insert(name.toLower(), e);
        else if (later(answered, stored, name, it->answered.value_or(kNever), it->stored,
                       it->address))
            *it = e;
        return;
    }
    if (!known) {
        index_.insert(*address, quint32(records_.size()));
        records_.push_back({*address, 0, 0, fileIndex, fileIndex, kAbsent});
    }
    Record& r = records_[known ? *known : records_.size() - 1];
    r.seenIn = fileIndex;
    if (answered == kAbsent)
        return;
    if (r.answered != kAbsent &&
        !later(answered, stored, QString(), r.answered, storedText(r), QString()))
        return;
    r.answered = answered;
    r.file = fileIndex;
    if (qsizetype(r.storedSize) < value.size()) {
        r.stored = quint32(texts_.size());
        texts_ += value;
    } else {
        std::copy(value.cbegin(), value.cend(), texts_.begin() + r.stored);
    }
    r.storedSize = quint32(value.size());
}

QString HistoryMerger::storedText(const Record& r) const {
    return text(ini::Bytes(texts_.constData() + r.stored, r.storedSize));
}

HistoryEntry HistoryMerger::entryOf(const Record& r) const {
    return {AddressText(r.address), storedText(r),
            r.answered == kNever ? std::nullopt : std::optional(r.answered), files_[r.file - 1]};
}

void HistoryMerger::forEach(const std::function<void(const HistoryEntry&)>& f) {
    std::sort(records_.begin(), records_.end(),
              [](const Record& a, const Record& b) { return a.address < b.address; });
    index_ = HistoryIndex(); // the positions moved
    std::vector<HistoryEntry> others;
    others.reserve(size_t(others_.size()));
    for (const HistoryEntry& e : std::as_const(others_))
        others.push_back(e);
    std::sort(others.begin(), others.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
        return AddressLess(a.address, b.address);
    });
    auto other = others.cbegin();
    for (const Record& r : records_) {
        if (r.answered == kAbsent)
            continue;
        const HistoryEntry e = entryOf(r);
        for (; other != others.cend() && AddressLess(other->address, e.address); ++other)
            f(*other);
        f(e);
    }
    for (; other != others.cend(); ++other)
        f(*other);
}

} // namespace history_tool
