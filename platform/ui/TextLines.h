#pragma once

#include "../Export.h"

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace platform {

// A text and where each of its lines starts: one buffer of the text and one offset a line, 32
// bits wide while the text is shorter than 4 Gi characters. Lines end at LF; CR LF and a CR alone
// are read as LF. There is always at least one line (the empty text has one empty line), and a
// text ending with LF has an empty last line, as a text view shows it. Made on any thread and
// handed to a view whole; a view's edits go through replace().
class PLATFORM_API TextLines {
  public:
    TextLines();
    explicit TextLines(QString text);

    const QString& text() const { return text_; }
    qsizetype size() const { return text_.size(); }
    qsizetype lineCount() const {
        return wide_ ? qsizetype(wideStarts_.size()) : qsizetype(starts_.size());
    }
    qsizetype lineStart(qsizetype line) const {
        return wide_ ? qsizetype(wideStarts_[size_t(line)]) : qsizetype(starts_[size_t(line)]);
    }
    // Without its line feed.
    qsizetype lineLength(qsizetype line) const {
        return (line + 1 < lineCount() ? lineStart(line + 1) - 1 : text_.size()) - lineStart(line);
    }
    QStringView line(qsizetype line) const {
        return QStringView(text_).sliced(lineStart(line), lineLength(line));
    }
    // The line that holds character `position` (0 to size()).
    qsizetype lineOf(qsizetype position) const;
    // The length of the longest line, in characters; after edits it may be more than that.
    qsizetype longestLine() const { return longest_; }

    // Replaces the characters from `from` to `to` with `text` (its line ends read as LF).
    void replace(qsizetype from, qsizetype to, QString text);

  private:
    void index(qsizetype from, std::vector<qint64>& starts) const;

    QString text_;
    bool wide_ = false;
    std::vector<std::uint32_t> starts_;
    std::vector<qint64> wideStarts_;
    qsizetype longest_ = 0;
};

} // namespace platform
