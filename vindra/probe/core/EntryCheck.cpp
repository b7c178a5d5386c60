#include "EntryCheck.h"

OctetVerdict CheckOctet(const QString& text, int* value) {
    if (text.isEmpty())
        return OctetVerdict::Empty;
    // Only plain digits: the texts stand unchanged in the address, so " 10" or "+10" would form
    // an address text that reads back differently.
    qint64 v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return OctetVerdict::NotANumber;
        if (v <= 255) // stops growing once too large; any longer text stays out of range
            v = v * 10 + (c.unicode() - '0');
    }
    if (v > 255)
        return OctetVerdict::OutOfRange;
    if (value)
        *value = int(v);
    return OctetVerdict::Octet;
}

EntryVerdict CheckEntry(const QStringList& start, const QStringList& end) {
    EntryVerdict verdict;
    int values[8] = {};
    bool allOctets = true;
    for (int i = 0; i < 8; ++i) {
        const QStringList& texts = i < 4 ? start : end;
        const int k = i % 4;
        verdict.octets[i] = CheckOctet(k < texts.size() ? texts[k] : QString(), &values[i]);
        allOctets = allOctets && verdict.octets[i] == OctetVerdict::Octet;
    }
    if (!allOctets)
        return verdict;
    for (int k = 0; k < 4; ++k) {
        if (values[k] != values[k + 4]) {
            verdict.acceptable = values[k + 4] > values[k];
            verdict.startAboveEnd = !verdict.acceptable;
            break;
        }
    }
    return verdict;
}

QString JoinOctets(const QStringList& octets) {
    return octets.join(QLatin1Char('.'));
}
