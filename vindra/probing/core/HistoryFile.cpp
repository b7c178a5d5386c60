#include "HistoryFile.h"

#include "platform/ini/IniFile.h"
#include "platform/process/Process.h"

namespace {

const QString kSection = QStringLiteral("REPORT");

} // namespace

HistoryFile::HistoryFile(const QString& storedName) : path_(platform::localPath(storedName)) {}

QString HistoryFile::lastAnswer(const QString& address) const {
    return platform::IniFile(path_).value(kSection, address).value_or(QString());
}

void HistoryFile::rewrite(const QList<QPair<QString, QString>>& rows) const {
    platform::IniFile(path_).writeStrings(kSection, rows);
}
