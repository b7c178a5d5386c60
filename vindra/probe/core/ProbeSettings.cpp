#include "ProbeSettings.h"

#include "EchoCheck.h"
#include "platform/ini/IniFile.h"

#include <optional>

namespace {

QString global() {
    return QString::fromLatin1(GlobalSection);
}

QString key(const EchoParameter& parameter) {
    return QString::fromLatin1(parameter.key);
}

} // namespace

bool ProbeSettings::load() {
    const std::optional<platform::IniText> text = platform::IniFile(file_).read();
    if (!text)
        return false;
    QList<RangeEntry> ranges;
    for (const auto& [start, line] : text->readSectionValues(QString::fromLatin1(RangesSection)))
        ranges.append(ParseRangeLine(start, line));
    ranges_ = std::move(ranges);
    reportFileName_ = text->readString(global(), QString::fromLatin1(ReportFileNameKey),
                                       QString::fromUtf8(DefaultReportFileName));
    for (Stored& stored : values_)
        stored.value =
            StoredParameter(text->readString(global(), key(*stored.parameter),
                                             QString::number(stored.parameter->defaultValue)),
                            *stored.parameter);
    secondLookPorts_ =
        StoredPorts(text->readString(global(), QString::fromLatin1(SecondLookPortsKey),
                                     QString::fromLatin1(DefaultSecondLookPorts)));
    return true;
}

void ProbeSettings::create() {
    platform::IniFile(file_).writeString(global(), QString::fromLatin1(AttributionKey),
                                         QString::fromUtf8(AttributionText));
}

// Matches by address, not by key: the parameters are inline constants with one address in the
// whole program. A copy of one is not found, and value() then gives the copy's own default.
ProbeSettings::Stored* ProbeSettings::find(const EchoParameter& parameter) {
    for (Stored& stored : values_)
        if (stored.parameter == &parameter)
            return &stored;
    return nullptr;
}

int ProbeSettings::value(const EchoParameter& parameter) const {
    for (const Stored& stored : values_)
        if (stored.parameter == &parameter)
            return stored.value;
    return parameter.defaultValue;
}

int ProbeSettings::echoValue(const EchoParameter& parameter) const {
    if (&parameter == &SizeParameter)
        return echo_.size;
    if (&parameter == &TimeoutParameter)
        return echo_.timeoutMs;
    if (&parameter == &TTLParameter)
        return echo_.ttl;
    return parameter.defaultValue;
}

bool ProbeSettings::setEchoValue(const EchoParameter& parameter, int value) {
    if (value < parameter.min || value > parameter.max || value > SendableMax(parameter))
        return false;
    if (&parameter == &SizeParameter)
        echo_.size = value;
    else if (&parameter == &TimeoutParameter)
        echo_.timeoutMs = value;
    else if (&parameter == &TTLParameter)
        echo_.ttl = value;
    else
        return false;
    return true;
}

void ProbeSettings::writeEchoParameters(const QString& size, const QString& timeout,
                                        const QString& ttl) {
    const std::pair<const EchoParameter*, const QString*> written[] = {
        {&SizeParameter, &size}, {&TimeoutParameter, &timeout}, {&TTLParameter, &ttl}};
    QList<QPair<QString, QString>> keys;
    for (const auto& [parameter, text] : written)
        keys.append({key(*parameter), *text});
    // The texts go to the file as given, while memory takes the usable number: a TTL of "1" is
    // written as "1" but held as 2.
    platform::IniFile(file_).writeStrings(global(), keys);
    // The result of find needs no null test, as all three parameters have an entry in values_.
    for (const auto& [parameter, text] : written)
        find(*parameter)->value = StoredParameter(*text, *parameter);
}

void ProbeSettings::writeReportFileName(const QString& name) {
    platform::IniFile(file_).writeString(global(), QString::fromLatin1(ReportFileNameKey), name);
    reportFileName_ = name;
}

void ProbeSettings::writeRanges(const QList<RangeEntry>& ranges) {
    QList<QPair<QString, QString>> lines;
    for (const RangeEntry& entry : ranges)
        lines.append({entry.start, RangeLineValue(entry)});
    platform::IniFile(file_).replaceSection(QString::fromLatin1(RangesSection), lines);
    ranges_ = ranges;
}
