/*
 * Merges the last answers of several history files into one entry per address. Each line goes from
 * add to take, which keeps canonical IPv4 addresses as compact records, found through index_, with
 * their value texts packed into texts_; other keys go to others_. forEach then yields both kinds
 * in one sorted run. It reorders the records and empties the index, so the files are added before
 * it is called.
 */
#include "HistoryMerger.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "platform/ini/IniLines.h"
#include "platform/locale/DateTimeText.h"
#include "probing/core/HistorySectionReader.h"
#include "probing/core/RangeWalk.h"

#include <QCoreApplication>
#include <QSet>
#include <algorithm>
#include <limits>

namespace history_tool {

namespace {

namespace ini = platform::ini;

// Both markers share the field of the real milliseconds: entryOf turns kNever into no answer, and
// forEach leaves kAbsent records out.
constexpr qint64 kNever = std::numeric_limits<qint64>::min() + 1; // an empty value
constexpr qint64 kAbsent = std::numeric_limits<qint64>::min();    // only unreadable values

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
    // Matters for other keys only, where "Host" and "host" share one entry; records pass two empty
    // strings and so tie.
    return aAddress < bAddress;
}

} // namespace

HistoryMerger::HistoryMerger() : reader_(std::make_unique<platform::DateTimeReader>()) {}

// Defined here, where DateTimeReader is complete, as the unique_ptr needs to delete it.
HistoryMerger::~HistoryMerger() = default;

void HistoryMerger::add(const QString& file) {
    QSet<QString> otherKeys; // of this file: the first line of a key counts
    const quint16 fileIndex = quint16(files_.size() + 1);
    const bool found =
        ReadHistorySection(file, true, [&](int number, ini::Bytes name, ini::Bytes value) {
            const std::optional<quint32> address = CanonicalAddress(name);
            std::optional<quint32> known;
            if (address) {
                known = index_.find(*address);
                // take sets seenIn even for an unreadable value, so a second line of the address
                // in this file is ignored in that case too.
                if (known && records_[*known].seenIn == fileIndex)
                    return;
            } else {
                const QString key = HistoryText(name).toLower();
                if (otherKeys.contains(key))
                    return;
                otherKeys.insert(key);
            }
            take(file, number, address, known, QByteArray(name.data(), qsizetype(name.size())),
                 QByteArray(value.data(), qsizetype(value.size())));
        });
    if (!found)
        throw platform::Error(QCoreApplication::translate("HistoryTool", "%1: no such file")
                                  .arg(platform::shownText(file)));
    files_ << file;
}

void HistoryMerger::take(const QString& file, int line, std::optional<quint32> address,
                         std::optional<quint32> known, const QByteArray& key,
                         const QByteArray& value) {
    qint64 answered = kNever;
    const QString stored = HistoryText(ini::view(value));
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
                                platform::shownText(HistoryText(ini::view(key))));
            answered = kAbsent;
        }
    }
    const quint16 fileIndex = quint16(files_.size() + 1); // files_ gets `file` once it is read
    if (!address) {
        if (answered == kAbsent)
            return;
        const QString name = HistoryText(ini::view(key));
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
        // Starts without a text and as kAbsent: an unreadable first value still marks the address
        // as seen in this file, and the first readable one, from whichever file, replaces it
        // without a comparison.
        records_.push_back({*address, 0, 0, fileIndex, fileIndex, kAbsent});
    }
    Record& r = records_[known ? *known : records_.size() - 1];
    r.seenIn = fileIndex;
    if (answered == kAbsent)
        return;
    // kAbsent is tested apart because later() would let it beat kNever, and an empty value could
    // then never replace an unreadable one. On a full tie the earlier file stays.
    if (r.answered != kAbsent &&
        !later(answered, stored, QString(), r.answered, storedText(r), QString()))
        return;
    r.answered = answered;
    r.file = fileIndex;
    // A text that fits overwrites the old one in place; a longer one is appended and the old bytes
    // stay unused. storedSize is both length and room: after 16 bytes overwrite 19, a later text
    // of 19 is appended. Records hold offsets, not pointers, as texts_ may move when it grows.
    if (qsizetype(r.storedSize) < value.size()) {
        r.stored = quint32(texts_.size());
        texts_ += value;
    } else {
        std::copy(value.cbegin(), value.cend(), texts_.begin() + r.stored);
    }
    r.storedSize = quint32(value.size());
}

QString HistoryMerger::storedText(const Record& r) const {
    return HistoryText(ini::Bytes(texts_.constData() + r.stored, r.storedSize));
}

HistoryEntry HistoryMerger::entryOf(const Record& r) const {
    // File numbers count from 1, so file 1 is files_[0].
    return {AddressText(r.address), storedText(r),
            r.answered == kNever ? std::nullopt : std::optional(r.answered), files_[r.file - 1]};
}

// Walks two sorted lists side by side: before each record come the other keys that sort below it,
// and those left over follow the last record. An other key that compares equal to an address comes
// after it.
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
