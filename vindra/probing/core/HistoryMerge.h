#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {
class DateTimeReader;
}

// What the history file held for an address before a step: its text, and, where this sweep
// wrote that text from an answer of its own (an address listed twice), that answer's instant, so
// that the text is never read back into a time it may have rounded.
struct StoredAnswer {
    QString text;
    std::optional<qint64> ms; // milliseconds since the epoch
};

// Which of the stored answer and this step's answer (either may be absent) a step records as its
// address's last answer: an answer replaces the stored one unless the stored one lies later (the
// clock was set back). A stored text that does not read back as a date and time never stops the
// step: an answer replaces it, and without one it is kept exactly as it stands;
// storedUnreadable says so, for the sweep to name it.
struct MergedAnswer {
    bool answerWins = false; // otherwise the stored text stays
    bool storedUnreadable = false;
};

MergedAnswer MergeLastAnswer(const StoredAnswer& stored, std::optional<qint64> answeredMs,
                             platform::DateTimeReader& reader);
