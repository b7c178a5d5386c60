#pragma once

#include "platform/net/ProbeBackend.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace platform::net {

// A backend that answers from a script, without a network: for tests, and for a program that
// shows a sweep without one. Fill the tables, install it, then make the window and sweep:
//
//     auto scripted = std::make_unique<platform::net::ScriptedProbeBackend>();
//     scripted->echoes["10.0.0.1"] = {1, 3, 3};             // answers in 3 ms, after 3 ms
//     scripted->reverse["10.0.0.1"] = {0, "gw.example.test"};
//     platform::net::setProbeBackend(std::move(scripted));
//
// An address without an echo entry does not answer (after the request's time-out); one without
// a reverse entry has no name. Everything asked is recorded in `calls`.
class ScriptedProbeBackend : public ProbeBackend {
  public:
    struct Echo {
        int replies = 0;
        quint32 rttMs = 0;
        int delayMs = -1; // when the outcome arrives; -1: after the request's time-out
        // What the second look finds, given as far as the level set allows: a MAC and presence
        // or absence from the neighbour table with level 1, a TCP port with level 2.
        SecondSight sight = {};
        int dropped = 0; // packets the socket loses while it waits, each time it is sent
    };
    struct Lookup {
        quint16 error = kNoData;
        QString text; // the name (reverse) or the address (forward)
        int delayMs = 0;
    };
    enum class Kind { Echo, CancelEcho, Reverse, Name, CancelLookup };
    struct Call {
        Kind kind;
        QString address; // or the name, for Kind::Name; of the call cancelled, for cancels
        EchoParams params;
        quint64 ticket;
        qint64 atMs;    // monotonic milliseconds since the backend was made; an echo's: it left
        qint64 givenMs; // when it was asked for (an echo given ahead of its time: earlier)
    };

    ScriptedProbeBackend();
    ~ScriptedProbeBackend() override;

    std::map<QString, Echo> echoes;    // by address text
    std::map<QString, Lookup> reverse; // by address text
    std::map<QString, Lookup> names;   // by host name
    QString refusal;  // not empty: every echo request throws platform::Error with this text
    bool raw = false; // what rawSocket() answers
    QString note;     // what lookupNote() answers
    int capacity = 1 << 20;
    bool keepsTimes = false;    // what sendsAtTimes() answers: echoAt() keeps the time it gets
    bool unread = false;        // what repliesUnread() answers: replies wait in the socket
    quint64 droppedPackets = 0; // what repliesDropped() answers; grown by Echo::dropped
    SecondLookMode secondLook;  // as last set
    std::vector<Call> calls;

    // Addresses (or names) of the calls of one kind, in order.
    QStringList addresses(Kind kind) const;
    int echoesUnderWay() const { return int(echoDone_.size()); }
    int lookupsUnderWay() const { return int(lookupDone_.size()); }

    quint64 echo(const EchoParams& params, EchoDone done) override;
    bool sendsAtTimes() const override { return keepsTimes; }
    quint64 echoAt(const EchoParams& params, EchoDone done, qint64 notBeforeNs) override;
    void cancelEcho(quint64 ticket) override;
    bool rawSocket() const override { return raw; }
    int echoCapacity(int) const override { return capacity; }
    bool repliesUnread() const override { return unread; }
    quint64 repliesDropped() const override { return droppedPackets; }
    quint64 reverseLookup(in_addr address, LookupDone done, qint64 notBeforeNs) override;
    quint64 nameLookup(const QByteArray& name, LookupDone done) override;
    void cancelLookup(quint64 ticket) override;
    void setSecondLook(const SecondLookMode& mode) override { secondLook = mode; }
    QString lookupNote() override { return note; }

  private:
    QString addressOf(quint64 ticket) const;
    quint64 lookup(Kind kind, const QString& key, const Lookup& answer, LookupDone done,
                   qint64 notBeforeNs = 0);

    QObject receiver_; // its timers deliver; they go with it
    QElapsedTimer clock_;
    std::map<quint64, EchoDone> echoDone_;
    std::map<quint64, LookupDone> lookupDone_;
};

} // namespace platform::net
