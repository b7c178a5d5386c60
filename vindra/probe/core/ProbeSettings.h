#pragma once

#include "Settings.h"
#include "platform/net/Echo.h"

#include <QList>
#include <QString>

// The settings file of the probe window. It is read once, when the window is made; after that
// each writer opens the file, writes its keys and closes it, so nothing is held open or cached
// between two writes. The values here are the stored ones as a load reads them (the built-in
// ones until then), kept up to date by the writers; what the controls show may differ, since
// typing a history file name, for one, writes nothing. ranges() is the list as last loaded or
// written.
class ProbeSettings {
  public:
    void setFile(const QString& path) { file_ = path; }
    const QString& file() const { return file_; }

    // Reads the file once. False when there is none (the values stay the built-in ones); throws
    // platform::Error naming the file when it cannot be read.
    bool load();
    // Makes the file of a folder that has none: section "GLOBAL" holding only the attribution.
    // Throws platform::Error naming the file.
    void create();

    const QList<RangeEntry>& ranges() const { return ranges_; }
    const QString& reportFileName() const { return reportFileName_; }
    // One of the numeric parameters of section "GLOBAL" (Size, TimeOut, TTL, ProbeWindow,
    // ProbeInterval, SecondLook) as it may be used: see StoredParameter.
    int value(const EchoParameter& parameter) const;
    int probeWindow() const { return value(ProbeWindowParameter); }
    int probeInterval() const { return value(ProbeIntervalParameter); }
    int secondLook() const { return value(SecondLookParameter); }
    const std::vector<quint16>& secondLookPorts() const { return secondLookPorts_; }

    // The echo values in force, the one place the window, its ping component and the sweep's
    // probe-ahead take them from. Each is checked once, when it is set: only a value an echo
    // request can carry is taken (CheckEchoText's Usable), so no reader checks again.
    const platform::net::EchoParams& echoParams() const { return echo_; }
    int echoValue(const EchoParameter& parameter) const;
    // Size, TimeOut or TTL; false (the value in force kept) for one that cannot be used.
    bool setEchoValue(const EchoParameter& parameter, int value);

    // The writers, each one opening of the file; each throws platform::Error naming the file,
    // and then keeps the values it held.
    // "Size", "TimeOut" and "TTL", always together and in this order.
    void writeEchoParameters(const QString& size, const QString& timeout, const QString& ttl);
    void writeReportFileName(const QString& name);
    // Section "RANGES" erased and written anew, one line per entry in list order, so it ends up
    // last in the file; one replacement, so the ranges are never missing in between.
    void writeRanges(const QList<RangeEntry>& ranges);

  private:
    struct Stored {
        const EchoParameter* parameter;
        int value;
    };
    Stored* find(const EchoParameter& parameter);

    platform::net::EchoParams echo_;
    QString file_;
    QList<RangeEntry> ranges_;
    QString reportFileName_ = QString::fromUtf8(DefaultReportFileName);
    Stored values_[6] = {{&SizeParameter, SizeParameter.defaultValue},
                         {&TimeoutParameter, TimeoutParameter.defaultValue},
                         {&TTLParameter, TTLParameter.defaultValue},
                         {&ProbeWindowParameter, ProbeWindowParameter.defaultValue},
                         {&ProbeIntervalParameter, ProbeIntervalParameter.defaultValue},
                         {&SecondLookParameter, SecondLookParameter.defaultValue}};
    std::vector<quint16> secondLookPorts_ =
        StoredPorts(QString::fromLatin1(DefaultSecondLookPorts));
};
