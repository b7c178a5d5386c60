#include "HistoryMerge.h"

#include "platform/locale/DateTimeText.h"

QString MergedLastAnswer(const QString& stored, const QString& answerTime) {
    if (stored.isEmpty())
        return answerTime;
    if (answerTime.isEmpty())
        return stored;
    return platform::textToDateTime(answerTime) >= platform::textToDateTime(stored) ? answerTime
                                                                                    : stored;
}
