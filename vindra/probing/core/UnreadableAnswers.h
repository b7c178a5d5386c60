#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// Stored last answers that do not read back as a date and time (written under another locale,
// or edited by hand). They stop neither a sweep nor a report: both go on and name them together
// once at their end.
class UnreadableAnswers {
  public:
    struct Entry {
        QString file, address, text;
    };

    // Counted once per file and address.
    void add(const QString& file, const QString& address, const QString& text);
    bool contains(const QString& file, const QString& address) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    int count() const { return int(entries_.size()); }
    void clear() { entries_.clear(); }

    // One sentence per file: how many, the first few addresses with their texts, the file; then
    // `consequence`. Empty when there is none.
    QString message(const QString& consequence) const;

    static constexpr int NamedAddresses = 5;

  private:
    std::vector<Entry> entries_;
};
