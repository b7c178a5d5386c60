/*
 * Sorts a text into one of the five kinds by its separators: "/" makes it a block, else "." with
 * "-" a range, else "." an address, and a text with neither "." nor "/" stays None. Only a block
 * is computed, so only its octets are checked here; the other kinds hand on their octet texts
 * unchecked. Every failure leaves through one lambda that sets Invalid and the error.
 */
#include "AddressPaste.h"

#include "EntryCheck.h"
#include "probing/core/RangeWalk.h"

namespace {

QString reason(bool english, const char* en, const char* de) {
    return QString::fromUtf8(english ? en : de);
}

// The four parts of a dotted address, each non-empty; false when there are not four.
bool dottedParts(const QString& text, QStringList* parts) {
    *parts = text.split(QLatin1Char('.'));
    // Splitting keeps empty parts, so "1.2.3." also gives four and needs the loop below to fail.
    // The list is overwritten even when the result is false.
    if (parts->size() != 4)
        return false;
    for (const QString& p : *parts)
        if (p.isEmpty())
            return false;
    return true;
}

} // namespace

AddressPaste ParseAddressPaste(const QString& typed, bool english) {
    AddressPaste out;
    const QString text = typed.trimmed();
    const bool slash = text.contains(QLatin1Char('/'));
    // A "-" alone is a sign, which the octet check names.
    const bool dot = text.contains(QLatin1Char('.'));
    const bool dash = dot && text.contains(QLatin1Char('-'));
    if (!slash && !dot)
        return out;
    // Changes the result by reference and returns a copy of it, so each failing branch can return
    // this call directly. The message quotes the trimmed text.
    const auto invalid = [&](const char* en, const char* de) {
        out.kind = AddressPaste::Kind::Invalid;
        out.error = reason(english, en, de).arg(text);
        return out;
    };
    if (slash) {
        const QStringList halves = text.split(QLatin1Char('/'));
        QStringList parts;
        if (halves.size() != 2 || !dottedParts(halves[0].trimmed(), &parts))
            return invalid("\"%1\" is no block: an address a.b.c.d, \"/\" and a prefix length "
                           "are needed.",
                           "\"%1\" ist kein Block: nötig sind eine Adresse a.b.c.d, \"/\" und "
                           "eine Präfixlänge.");
        quint32 address = 0;
        for (const QString& p : parts) {
            int value = 0;
            if (CheckOctet(p, &value) != OctetVerdict::Octet)
                return invalid("\"%1\" is no block: each octet is a whole number from 0 to 255.",
                               "\"%1\" ist kein Block: jedes Oktett ist eine ganze Zahl von 0 bis "
                               "255.");
            address = (address << 8) | quint32(value);
        }
        // The prefix as the octets are read: plain digits only, no sign.
        const QString length = halves[1].trimmed();
        int prefix = 0;
        // Two digits at most keep toInt from overflowing, but also refuse "024".
        bool digits = !length.isEmpty() && length.size() <= 2;
        for (const QChar c : length)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits)
            prefix = length.toInt();
        if (!digits || prefix > 32)
            return invalid("\"%1\" is no block: the prefix length is a whole number from 0 to 32.",
                           "\"%1\" ist kein Block: die Präfixlänge ist eine ganze Zahl von 0 bis "
                           "32.");
        // Prefix 0 is a case of its own because shifting a 32-bit value by 32 is undefined.
        const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
        const quint32 first = address & mask;
        const quint32 last = first | ~mask;
        out.kind = AddressPaste::Kind::Block;
        out.prefix = prefix;
        out.base = first;
        // The network and broadcast addresses are no hosts, except in a /31 (a point-to-point
        // link, RFC 3021) and a /32, which hold nothing else.
        const bool whole = prefix >= 31;
        out.start = AddressText(whole ? first : first + 1).split(QLatin1Char('.'));
        out.end = AddressText(whole ? last : last - 1).split(QLatin1Char('.'));
        return out;
    }
    if (dash) {
        const QStringList halves = text.split(QLatin1Char('-'));
        QStringList start, end;
        if (halves.size() != 2 || !dottedParts(halves[0].trimmed(), &start) ||
            !dottedParts(halves[1].trimmed(), &end))
            return invalid("\"%1\" is no range: two addresses a.b.c.d joined by \"-\" are needed.",
                           "\"%1\" ist kein Bereich: nötig sind zwei Adressen a.b.c.d, verbunden "
                           "durch \"-\".");
        out.kind = AddressPaste::Kind::Range;
        out.start = start;
        out.end = end;
        return out;
    }
    QStringList parts;
    if (!dottedParts(text, &parts))
        return invalid("\"%1\" is no address: four octets joined by \".\" are needed.",
                       "\"%1\" ist keine Adresse: nötig sind vier Oktette, verbunden durch \".\".");
    out.kind = AddressPaste::Kind::Address;
    out.start = parts;
    return out;
}
