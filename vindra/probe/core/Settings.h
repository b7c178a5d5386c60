#pragma once

#include <QString>
#include <vector>

// Names and defaults of the settings file.
inline constexpr const char* SettingsFileName = "PROBE.ini";
inline constexpr const char* DefaultReportFileName = ".\\ZelProbeReport.txt";
inline constexpr const char* AttributionText = "Vindra IPv4 address prober";
// Its sections: the echo parameters and the history file's name, and the list of ranges.
inline constexpr const char* GlobalSection = "GLOBAL";
inline constexpr const char* RangesSection = "RANGES";
// Keys of section "GLOBAL" beside the echo parameters.
inline constexpr const char* AttributionKey = "(c)";
inline constexpr const char* ReportFileNameKey = "ReportFileName";

// One row of the range list as the settings file stores it.
struct RangeEntry {
    QString start;
    QString end;
    QString description;
    bool ticked = false;
    bool operator==(const RangeEntry& o) const {
        return start == o.start && end == o.end && description == o.description &&
               ticked == o.ticked;
    }
};

// A line of section "RANGES": key = start text, value = end "#1"|"#0" "~" description.
// Only the first "#" and the first "~" separate; any shape is taken, nothing is refused.
RangeEntry ParseRangeLine(const QString& key, const QString& value);
QString RangeLineValue(const RangeEntry& entry);

// An echo parameter: whole number in [min, max]; an up-down of one steps by `step`.
struct EchoParameter {
    const char* key;
    int defaultValue;
    int min;
    int max;
    int step = 1;
};
inline constexpr EchoParameter SizeParameter{"Size", 56, 2, 32767, 2};
inline constexpr EchoParameter TimeoutParameter{"TimeOut", 4000, 1, 32767, 100};
inline constexpr EchoParameter TTLParameter{"TTL", 64, 2, 10000, 2};
// The sweep's probe-ahead: at most how many addresses may have their echo and look-up under way
// at once (1: one address at a time; the sweep keeps fewer where the pace and the time-out need
// no more), and the least time between two echo requests, in microseconds.
inline constexpr EchoParameter ProbeWindowParameter{"ProbeWindow", 65536, 1, 65536};
inline constexpr EchoParameter ProbeIntervalParameter{"ProbeInterval", 250, 0, 1000000};
// The second look at an address that sends no echo reply: 0 none (the echo alone), 1 the kernel's
// neighbour table, 2 that and TCP connects to the ports of "SecondLookPorts".
inline constexpr EchoParameter SecondLookParameter{"SecondLook", 1, 0, 2};
inline constexpr const char* SecondLookPortsKey = "SecondLookPorts";
inline constexpr const char* DefaultSecondLookPorts = "80,443,22,445,139,135,3389";

// A stored parameter as it may be used: a text that is no whole number gives the default, a
// number outside the range the nearest bound. `changed` tells that the stored text was not
// usable as it stands.
int StoredParameter(const QString& text, const EchoParameter& parameter, bool* changed = nullptr);
// The TCP ports of a stored "SecondLookPorts" list, in its order, each once: items separated by
// commas, each read as a stored parameter from 1 to 65535 (a number outside that range gives the
// nearest bound), items that are no number left out; a list without one usable item gives the
// built-in list.
std::vector<quint16> StoredPorts(const QString& text);
// A whole decimal number (sign allowed, blanks around it allowed), as the controls read one.
bool ParseWholeNumber(const QString& text, int* value);
