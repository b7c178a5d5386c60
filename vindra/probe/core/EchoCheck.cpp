/*
 * Judges an echo parameter's text in steps, the up-down's range before the sendable limit: a TTL
 * of 20000 is OutOfRange, 300 is NotSendable.
 */
#include "EchoCheck.h"

#include <cstring>

int SendableMax(const EchoParameter& parameter) {
    return std::strcmp(parameter.key, TTLParameter.key) == 0 ? MaxSendableTTL : parameter.max;
}

EchoVerdict CheckEchoText(const QString& text, const EchoParameter& parameter, int* value) {
    int v = 0;
    if (!ParseWholeNumber(text, &v))
        return EchoVerdict::NotWholeNumber;
    // Set before the range tests, so refused numbers reach the caller too.
    if (value)
        *value = v;
    if (v < parameter.min || v > parameter.max)
        return EchoVerdict::OutOfRange;
    if (v > SendableMax(parameter))
        return EchoVerdict::NotSendable;
    return EchoVerdict::Usable;
}
