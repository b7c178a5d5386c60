#include "RangeWalk.h"

#include "platform/Error.h"
#include "platform/file/File.h"
#include "probe/core/Settings.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString rangeName(const QString& start, const QString& end) {
    return QStringLiteral("%1 - %2").arg(start, end);
}

// A control character (NUL above all, which a C string would end at) is no part of an address.
// The message shows it as U+FFFD, since a message ends at a NUL.
const QString& checkedText(const QString& text, const QString& start, const QString& end) {
    const auto shown = [](QString t) {
        for (QChar& c : t)
            if (c.category() == QChar::Other_Control)
                c = QChar::ReplacementCharacter;
        return t;
    };
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            throw platform::Error(
                QCoreApplication::translate(
                    "Range", "The range %1 cannot be probed: it holds the control character "
                             "U+%2.")
                    .arg(rangeName(shown(start), shown(end)))
                    .arg(c.unicode(), 4, 16, QLatin1Char('0')));
    return text;
}

} // namespace

Octets ReadAddressText(const QString& text) {
    QStringList pieces;
    int from = 0;
    for (int dot = 0; dot < 3; ++dot) {
        const int at = text.indexOf(QLatin1Char('.'), from);
        if (at < 0)
            throw platform::Error(
                QCoreApplication::translate(
                    "Range", "\"%1\" is not an IPv4 address: it does not hold three dots.")
                    .arg(platform::shownValue(text)));
        pieces << text.mid(from, at - from);
        from = at + 1;
    }
    pieces << text.mid(from);

    Octets octets{};
    for (int i = 0; i < 4; ++i) {
        if (!ParseWholeNumber(pieces[i], &octets[i]))
            throw platform::Error(
                QCoreApplication::translate(
                    "Range", "\"%1\" is not an IPv4 address: \"%2\" is not a whole number.")
                    .arg(platform::shownValue(text), platform::shownValue(pieces[i])));
    }
    return octets;
}

quint32 AddressNumber(const Octets& a) {
    return (quint32(a[0]) << 24) | (quint32(a[1]) << 16) | (quint32(a[2]) << 8) | quint32(a[3]);
}

QString AddressText(quint32 a) {
    // Digit by digit: a report or a results file of a million rows makes a million of them.
    QChar text[15];
    int n = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const quint32 octet = (a >> shift) & 255;
        if (octet >= 100)
            text[n++] = QChar(u'0' + octet / 100);
        if (octet >= 10)
            text[n++] = QChar(u'0' + octet / 10 % 10);
        text[n++] = QChar(u'0' + octet % 10);
        if (shift > 0)
            text[n++] = QLatin1Char('.');
    }
    return QString(text, n);
}

QString AddressText(const Octets& a) {
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

RangeWalk::RangeWalk(const QString& startText, const QString& endText)
    : current_(ReadAddressText(checkedText(startText, startText, endText))),
      end_(ReadAddressText(checkedText(endText, startText, endText))) {
    for (const Octets* address : {&current_, &end_})
        for (qint32 octet : *address)
            if (octet < 0 || octet > 255)
                throw platform::Error(
                    QCoreApplication::translate(
                        "Range", "The range %1 cannot be probed: the octet %2 lies outside 0..255.")
                        .arg(rangeName(startText, endText))
                        .arg(octet));
    if (AddressNumber(current_) > AddressNumber(end_))
        throw platform::Error(
            QCoreApplication::translate(
                "Range", "The range %1 cannot be probed: its start lies above its end.")
                .arg(rangeName(startText, endText)));
}

qint64 RangeWalk::count() const {
    return qint64(AddressNumber(end_)) - qint64(AddressNumber(current_)) + 1;
}

bool RangeWalk::next() {
    if (current_ == end_)
        return false;
    // Carry from the fourth octet towards the first; the checks above keep the first below 256.
    for (int i = 3; i >= 0; --i) {
        if (++current_[i] < 256 || i == 0)
            break;
        current_[i] = 0;
    }
    return true;
}
