#include "HistoryMerge.h"

#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"

MergedAnswer MergeLastAnswer(const StoredAnswer& stored, std::optional<qint64> answeredMs,
                             platform::DateTimeReader& reader) {
    if (stored.text.isEmpty())
        return {answeredMs.has_value(), false};
    qint64 storedSecs = 0;
    if (stored.ms) {
        storedSecs = *stored.ms / 1000;
    } else {
        try {
            storedSecs = reader.readSecsSinceEpoch(stored.text);
        } catch (const platform::Error&) {
            return {answeredMs.has_value(), true};
        }
    }
    // Compared in the texts' unit, the second: an answer within the stored second is no earlier.
    return {answeredMs && *answeredMs / 1000 >= storedSecs, false};
}
