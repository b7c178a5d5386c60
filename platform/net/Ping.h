#pragma once

#include "../Export.h"
#include "Echo.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

class OwnerLink;

namespace net {
class ProbeAhead;
struct LookupCall;
} // namespace net

// The ping component: name look-up of the target, then one ICMP echo request. Echoes and
// look-ups go through the installed backend (net/ProbeBackend.h): on the process's one echo
// engine and look-up pool, or a scripted double.
class PLATFORM_API TPing : public QObject {
    Q_OBJECT
  public:
    explicit TPing(QObject* parent = nullptr);
    ~TPing() override; // cancels a pending look-up or echo; no event fires afterwards

    int Size = 56;      // data bytes of the echo request
    int Timeout = 4000; // milliseconds to wait for the reply
    int TTL = 64;       // time to live of the request
    int Flags = 0;      // IP header flags byte
    // When set, the echo values come from it (the owner's settings, where they are kept and
    // checked) instead of Size, Timeout, TTL and Flags.
    std::function<net::EchoParams()> Parameters;
    QString Address; // target of the echo request, dotted text
    // When set, an echo request already under way there for Address with these values is the
    // one Ping waits for, instead of a new one (the sweep's probe-ahead).
    std::shared_ptr<net::ProbeAhead> Ahead;

    // Error 0 for success; on success DnsResult() is the resolved address text.
    std::function<void(QObject* sender, quint16 error)> OnDnsLookupDone;
    // error: the number of replies received (0 or 1).
    std::function<void(QObject* sender, TPing* icmp, int error)> OnEchoReply;

    // A dotted address text completes before the call returns; any other text resolves off
    // this thread and completes later on it.
    void DnsLookup(const QString& hostName);
    // With a pending look-up: OnDnsLookupDone with error 10004; otherwise nothing.
    void CancelDnsLookup();
    QString DnsResult() const { return dnsResult_; }

    // Sends one echo request to Address and waits up to Timeout, handling this thread's events
    // meanwhile (they also serve the echo engine). OnEchoReply runs before Ping returns.
    // Throws platform::Error when Size, TTL, Timeout or Flags cannot travel, or when neither an
    // ICMP datagram socket nor a raw socket may be opened (the message says how to grant it).
    int Ping();

    // The echo values (from Parameters, or Size, TTL, Timeout and Flags) as an echo request
    // takes them, unchecked (see net::echoParamsFault), without a target.
    net::EchoParams EchoParameters() const;

    // Round-trip time in milliseconds of the last reply, and whether Ping is still waiting.
    quint32 ReplyRtt() const { return replyRtt_; }
    // When the last reply came (the module's clock then), in milliseconds since the epoch, or,
    // without one, when the second look saw the target; std::nullopt when neither.
    std::optional<qint64> ReplyMSecs() const { return replyMs_; }
    // What the second look (net::ProbeBackend::setSecondLook) found of the last target.
    const net::SecondSight& ReplySight() const { return replySight_; }
    bool Busy() const { return busy_; }
    // Whether the last echo went through a raw socket (the datagram socket was refused).
    bool RawSocket() const { return rawSocket_; }
    // Whether the last Ping found no reply twice while the kernel dropped packets on the socket
    // (a flood of replies): the address may have answered. Ping asks once more where the first
    // wait saw packets dropped.
    bool ReplyLost() const { return replyLost_; }

  private:
    QString dnsResult_;
    quint32 replyRtt_ = 0;
    std::optional<qint64> replyMs_;
    net::SecondSight replySight_;
    bool busy_ = false;
    bool rawSocket_ = false;
    bool replyLost_ = false;
    bool lookupPending_ = false;
    quint64 lookupGeneration_ = 0; // a result of an older generation is dropped
    std::shared_ptr<net::LookupCall> lookup_;
    std::shared_ptr<OwnerLink> link_;
    std::shared_ptr<bool> alive_; // false once destroyed, seen by a Ping still on the stack
};

// The socket component; only its reverse name look-up is used.
class PLATFORM_API TWSocket : public QObject {
    Q_OBJECT
  public:
    explicit TWSocket(QObject* parent = nullptr);
    ~TWSocket() override; // a pending look-up is dropped; its event never fires

    std::function<void(QObject* sender, quint16 error)> OnDnsLookupDone;

    // Returns at once; OnDnsLookupDone runs later on this thread, always with success (error 0,
    // DnsResult the host's name) or an error code. Throws platform::Error naming the address
    // when the look-up cannot be started.
    void ReverseDnsLookup(const QString& address);
    void CancelDnsLookup();

    QString DnsResult;
    QStringList DnsResultList;
    // When set, a look-up of the address already under way there is the one reported.
    std::shared_ptr<net::ProbeAhead> Ahead;

  private:
    std::shared_ptr<net::LookupCall> call_;
    std::shared_ptr<OwnerLink> link_;
    bool pending_ = false;
    quint64 generation_ = 0; // a result of an older generation is dropped
};

} // namespace platform
