#pragma once

#include "Settings.h"

#include <QString>

// The time to live travels in an 8-bit header field: larger values cannot be sent.
inline constexpr int MaxSendableTTL = 255;

enum class EchoVerdict {
    Usable,
    NotWholeNumber, // empty, letters, fractions
    OutOfRange,     // outside the up-down's range
    NotSendable     // within the up-down's range, but cannot travel (a TTL above 255)
};

// The largest value of a parameter that an echo request can carry.
int SendableMax(const EchoParameter& parameter);
// An echo parameter's text as the edit holds it; `value` is set when it is a whole number.
EchoVerdict CheckEchoText(const QString& text, const EchoParameter& parameter,
                          int* value = nullptr);
