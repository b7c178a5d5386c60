#include "HistoryMerge.h"

#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

MergedAnswer MergeLastAnswer(const QString& stored, const QString& answerTime) {
    if (stored.isEmpty())
        return {answerTime, false};
    QDateTime storedTime;
    try {
        storedTime = platform::textToDateTime(stored);
    } catch (const platform::Error&) {
        return {answerTime.isEmpty() ? stored : answerTime, true};
    }
    if (answerTime.isEmpty())
        return {stored, false};
    // This step's own text: it reads back unless the locale changed within the step.
    return {platform::textToDateTime(answerTime) >= storedTime ? answerTime : stored, false};
}
