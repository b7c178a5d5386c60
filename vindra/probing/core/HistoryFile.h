#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The answer history file: section "REPORT", one line per address, its value the date-time text
// of the address's last answer or empty. Nothing is cached; every call goes to the file.
class HistoryFile {
  public:
    // The name as stored and shown (".\ZelProbeReport.txt" opens "./ZelProbeReport.txt").
    explicit HistoryFile(const QString& storedName);

    // The name opened on this platform.
    const QString& fileName() const { return path_; }

    // The stored value of an address; empty when the file, the key or the value is absent.
    QString lastAnswer(const QString& address) const;

    // Writes every (address, last answer) pair in turn, in one replacement of the file. Throws
    // platform::Error naming the file when it cannot be written.
    void rewrite(const QList<QPair<QString, QString>>& rows) const;

  private:
    QString path_;
};
