#include "UnreadableAnswers.h"

#include "platform/Error.h"

#include <algorithm>

void UnreadableAnswers::add(const QString& file, const QString& address, const QString& text) {
    if (!contains(file, address))
        entries_.push_back({file, address, text});
}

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
                             .arg(platform::shownText(e.address), platform::shownText(e.text));
        }
        QString list = named.join(QStringLiteral(", "));
        if (inFile > NamedAddresses)
            list += QStringLiteral(" and %1 more").arg(inFile - NamedAddresses);
        sentences << QStringLiteral("%1 stored last %2 in the history file \"%3\" cannot be read "
                                    "as a date and time: %4.")
                         .arg(inFile)
                         .arg(inFile == 1 ? QStringLiteral("answer") : QStringLiteral("answers"),
                              platform::shownText(file), list);
    }
    if (sentences.isEmpty())
        return QString();
    return sentences.join(QLatin1Char(' ')) + QLatin1Char(' ') + consequence;
}
