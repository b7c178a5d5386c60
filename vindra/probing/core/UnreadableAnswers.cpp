#include "UnreadableAnswers.h"

#include "platform/Error.h"
#include "platform/file/File.h"

#include <QCoreApplication>
#include <algorithm>

// A second text for the same file and address is dropped, so the first one is what gets shown.
void UnreadableAnswers::add(const QString& file, const QString& address, const QString& text) {
    if (!contains(file, address))
        entries_.push_back({file, address, text});
}

// File names must match exactly, addresses in any case. The scan is linear, so each add() costs
// more as the list grows.
bool UnreadableAnswers::contains(const QString& file, const QString& address) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.file == file && e.address.compare(address, Qt::CaseInsensitive) == 0;
    });
}

QString UnreadableAnswers::message(const QString& consequence) const {
    QStringList files;
    for (const Entry& e : entries_)
        if (!files.contains(e.file))
            files << e.file;
    QStringList sentences;
    for (const QString& file : files) {
        QStringList named;
        int inFile = 0;
        for (const Entry& e : entries_) {
            if (e.file != file)
                continue;
            if (++inFile <= NamedAddresses)
                named << QStringLiteral("%1 (\"%2\")")
                             .arg(platform::shownText(e.address), platform::shownValue(e.text));
        }
        QString list = named.join(QStringLiteral(", "));
        if (inFile > NamedAddresses)
            list +=
                QCoreApplication::translate("History", " and %1 more").arg(inFile - NamedAddresses);
        sentences << (inFile == 1
                          ? QCoreApplication::translate(
                                "History", "1 stored last answer in the history file \"%1\" "
                                           "cannot be read as a date and time: %2.")
                                .arg(platform::shownText(file), list)
                          : QCoreApplication::translate(
                                "History", "%1 stored last answers in the history file \"%2\" "
                                           "cannot be read as a date and time: %3.")
                                .arg(QString::number(inFile), platform::shownText(file), list));
    }
    if (sentences.isEmpty())
        return QString();
    return sentences.join(QLatin1Char(' ')) + QLatin1Char(' ') + consequence;
}
