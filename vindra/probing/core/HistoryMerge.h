#pragma once

#include <QString>

// The last-answer text a step records for its address, from the text stored in the history file
// and this step's answer time (either may be empty): an answer replaces the stored text unless
// the stored one lies later (the clock was set back). Throws platform::Error naming a text that
// cannot be read back as a date and time.
QString MergedLastAnswer(const QString& stored, const QString& answerTime);
