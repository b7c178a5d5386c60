/*
 * Converts between the settings file's texts and usable values. Parsing refuses nothing: missing
 * separators and bad numbers fall back to fixed results.
 */
#include "Settings.h"

RangeEntry ParseRangeLine(const QString& key, const QString& value) {
    RangeEntry entry;
    entry.start = key;
    const int hash = value.indexOf(QLatin1Char('#'));
    entry.end = hash < 0 ? QString() : value.left(hash);
    // Without a "#", the value's first character is the one tested.
    const int tick = hash < 0 ? 0 : hash + 1;
    entry.ticked = tick < value.size() && value.at(tick) == QLatin1Char('1');
    const int tilde = value.indexOf(QLatin1Char('~'));
    entry.description = tilde < 0 ? value : value.mid(tilde + 1);
    return entry;
}

QString RangeLineValue(const RangeEntry& entry) {
    return entry.end + (entry.ticked ? QStringLiteral("#1") : QStringLiteral("#0")) +
           QLatin1Char('~') + entry.description;
}

bool ParseWholeNumber(const QString& text, int* value) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok && value)
        *value = v;
    return ok;
}

int StoredParameter(const QString& text, const EchoParameter& parameter, bool* changed) {
    int value = 0;
    int result = parameter.defaultValue;
    if (ParseWholeNumber(text, &value))
        result = qBound(parameter.min, value, parameter.max);
    // For TTL, "1" gives 2 and "abc" gives 64, both changed; " 64 " counts as unchanged.
    if (changed)
        *changed = !ParseWholeNumber(text, &value) || value != result;
    return result;
}
