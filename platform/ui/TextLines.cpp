/*
 * Keeps a text in one string beside a sorted list of the offsets where its lines start, so that
 * finding a line is a binary search. The offsets sit in 32-bit or 64-bit elements depending on the
 * text's size, and wide_ tells which list is in use. An edit patches that list instead of scanning
 * the whole text again.
 */
#include "TextLines.h"

#include "../ini/IniFile.h"

#include <algorithm>

namespace platform {

namespace {

// A start can equal the text's size, after a final LF, so 32 bits suffice only while the size is
// below this.
constexpr qint64 kNarrow = qint64(1) << 32;

template <typename Starts> qsizetype lineOfIn(const Starts& starts, qsizetype position) {
    const auto after =
        std::upper_bound(starts.begin(), starts.end(), typename Starts::value_type(position));
    return qsizetype(after - starts.begin()) - 1;
}

// Lines after `last` move by `shift`; the starts of the lines `first` + 1 to `last` give way to
// `added`.
template <typename Starts>
void edit(Starts& starts, size_t first, size_t last, const std::vector<qint64>& added,
          qsizetype shift) {
    using T = typename Starts::value_type;
    // Must precede the erase, as `last` is an index into the old list.
    for (size_t i = last + 1; i < starts.size(); ++i)
        starts[i] = T(qint64(starts[i]) + shift);
    const auto at =
        starts.erase(starts.begin() + qsizetype(first) + 1, starts.begin() + qsizetype(last) + 1);
    std::vector<T> converted(added.size());
    std::transform(added.begin(), added.end(), converted.begin(),
                   [](qint64 start) { return T(start); });
    starts.insert(at, converted.begin(), converted.end());
}

} // namespace

TextLines::TextLines() : starts_{0} {}

TextLines::TextLines(QString text) : text_(lineFeedsOnly(std::move(text))) {
    // A text made by appending holds up to half as much again unused; giving it back moves
    // nothing.
    text_.squeeze();
    wide_ = text_.size() >= kNarrow;
    std::vector<qint64> starts;
    index(0, starts);
    qsizetype previous = 0;
    for (size_t i = 1; i < starts.size(); ++i) {
        // The 1 taken off is the LF, which doesn't count towards the length.
        longest_ = std::max(longest_, qsizetype(starts[i]) - 1 - previous);
        previous = qsizetype(starts[i]);
    }
    longest_ = std::max(longest_, text_.size() - previous);
    if (wide_) {
        wideStarts_ = std::move(starts);
    } else {
        starts_.resize(starts.size());
        std::transform(starts.begin(), starts.end(), starts_.begin(),
                       [](qint64 start) { return std::uint32_t(start); });
    }
}

// The starts of the lines of the whole text, from 0; the scan is the string's own vectorised
// search for LF.
void TextLines::index(qsizetype from, std::vector<qint64>& starts) const {
    starts.push_back(from);
    const QStringView all(text_);
    for (qsizetype lf = all.indexOf(u'\n', from); lf >= 0; lf = all.indexOf(u'\n', lf + 1))
        starts.push_back(lf + 1);
}

qsizetype TextLines::lineOf(qsizetype position) const {
    return wide_ ? lineOfIn(wideStarts_, position) : lineOfIn(starts_, position);
}

void TextLines::replace(qsizetype from, qsizetype to, QString text) {
    text = lineFeedsOnly(std::move(text));
    const qsizetype first = lineOf(from);
    const qsizetype last = lineOf(to);
    const qsizetype shift = text.size() - (to - from);
    std::vector<qint64> added;
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', lf + 1))
        added.push_back(from + lf + 1);
    text_.replace(from, to - from, text);
    // Widening comes before the edit, so that no shifted start is cut to 32 bits. The list stays
    // wide even if the text shrinks again.
    if (!wide_ && text_.size() >= kNarrow) {
        wideStarts_.assign(starts_.begin(), starts_.end());
        starts_ = {};
        wide_ = true;
    }
    if (wide_)
        edit(wideStarts_, size_t(first), size_t(last), added, shift);
    else
        edit(starts_, size_t(first), size_t(last), added, shift);
    // Only these lines have new content. longest_ never falls here, so after a deletion it is an
    // upper bound.
    for (qsizetype line = first; line <= first + qsizetype(added.size()); ++line)
        longest_ = std::max(longest_, lineLength(line));
}

} // namespace platform
