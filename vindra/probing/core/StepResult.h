#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <optional>

// How a host was seen in one step: its echo reply, or, when it sent none, the second look (its
// link-layer address confirmed in the kernel's neighbour table after this step's echo, or a TCP
// connect that a reset or a connection answered).
enum class SeenBy : quint8 { None, Echo, Arp, Tcp };

// The lamp and meaning of a row. The first three are the result list's own; Present is a host
// that the second look found although it sent no echo reply, and counts as answering.
enum class StepStatus : quint8 { Silent = 0, SilentNamed = 1, Answered = 2, Present = 3 };

// What one step of a sweep found for one address, made by the step and handed, as it is, to the
// result list, the history writer and the results file. Times stay instants here; each consumer
// formats them in its own format.
struct StepResult {
    quint32 address = 0; // the four octets, the first most significant
    StepStatus status = StepStatus::Silent;
    // The response column's text where it is not a round trip ("Unknown Host"); empty otherwise.
    QString responseText;
    std::optional<quint32> rttMs;     // with an echo answer only
    QString name;                     // the reverse look-up's first name; empty without one
    std::optional<qint64> answeredMs; // this step's answer, ms since the epoch; none when silent
    SeenBy seenBy = SeenBy::None;
    quint16 tcpPort = 0;                      // with SeenBy::Tcp
    bool absent = false;                      // the link said no host is there (neighbour FAILED)
    std::optional<std::array<quint8, 6>> mac; // for an on-link host that answered
};
