#pragma once

#include <QString>

// The last-answer text a step records for its address, from the text stored in the history file
// and this step's answer time (either may be empty): an answer replaces the stored text unless
// the stored one lies later (the clock was set back). A stored text that does not read back as a
// date and time never stops the step: an answer replaces it, and without one it is kept exactly
// as it stands; storedUnreadable says so, for the sweep to name it.
struct MergedAnswer {
    QString text;
    bool storedUnreadable = false;
};

MergedAnswer MergeLastAnswer(const QString& stored, const QString& answerTime);
