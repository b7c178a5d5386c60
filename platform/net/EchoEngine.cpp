#include "EchoEngine.h"

#include "../Error.h"
#include "Clock.h"
#include "EchoPacket.h"
#include "IcmpSocket.h"
#include "NetText.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/icmp.h>
#include <linux/sock_diag.h>
#include <netinet/ip.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::net {

namespace {

constexpr int kDontFragment = 0x02;
constexpr int kReceiveBuffer = 4 << 20;     // asked for; the kernel may grant less
constexpr int kMaxReceiveBuffer = 64 << 20; // the most a large window asks for
constexpr int kReadsPerWake = 512;          // then other events get their turn

struct Request {
    quint64 ticket = 0;
    EchoSent sent;
    qint64 deadlineNs = 0; // CLOCK_MONOTONIC
    EchoEngine::Done done;
};

} // namespace

class EchoEngine::Impl {
  public:
    Impl() {
        // Raw sockets see every ICMP packet of the host, so requests carry an identifier of
        // their own; a datagram socket replaces it by its port.
        const quint32 seed = quint32(getpid()) * 7919u ^ quint32(monotonicNs());
        rawId_ = quint16(seed >> 16 ^ seed);
        nextSequence_ = quint16(seed);
        tags_ = EchoTags(quint64(wallClockNs()) * 2654435761u ^ seed);
    }

    ~Impl() {
        if (socket_.fd >= 0)
            close(socket_.fd);
    }

    void hold() { ++holders_; }

    void release() {
        if (holders_ > 0) // a component made under another backend may release here
            --holders_;
        closeWhenIdle();
    }

    void ready(const EchoParams& params) {
        if (params.ttl == 0)
            return;
        open(params.target);
        try {
            configure(params);
        } catch (...) {
            closeWhenIdle();
            throw;
        }
    }

    quint64 send(const EchoParams& params, Done done) {
        const quint64 ticket = ++tickets_ << 16;
        if (params.ttl == 0) {
            // The kernel refuses a time to live of 0 on the socket; such a request is never sent.
            finishLater(ticket, std::move(done));
            return ticket;
        }
        ready(params);
        if (pending_.size() >= 0x10000)
            throw Error(QCoreApplication::translate(
                            "Net", "The echo request to %1 cannot be sent: 65536 requests "
                                   "are under way.")
                            .arg(addressText(params.target)));
        fitBuffer(int(pending_.size()) + 1, params.size);
        while (pending_.count(nextSequence_))
            ++nextSequence_;
        const quint16 sequence = nextSequence_++;
        Request request;
        request.ticket = ticket | sequence;
        request.sent.target = params.target;
        request.sent.sequence = sequence;
        request.sent.tag = tags_.next();
        request.sent.size = params.size;
        request.sent.timeoutNs = qint64(params.timeoutMs) * 1000000;
        request.done = std::move(done);
        buildEchoRequest(&packet_, rawId_, request.sent);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = params.target;
        // Stamped before the call: on loopback the reply may be received before sendto returns.
        request.sent.sentNs = wallClockNs();
        const qint64 sentSteady = monotonicNs();
        if (sendto(socket_.fd, packet_.data(), packet_.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to) != ssize_t(packet_.size())) {
            finishLater(request.ticket, std::move(request.done)); // it never left: no reply
            return request.ticket;
        }
        request.deadlineNs = sentSteady + request.sent.timeoutNs;
        deadlines_.insert({request.deadlineNs, sequence});
        const quint64 id = request.ticket;
        pending_.emplace(sequence, std::move(request));
        armTimer();
        return id;
    }

    void cancel(quint64 ticket) {
        later_.erase(ticket);
        const auto it = pending_.find(quint16(ticket & 0xffff));
        if (it != pending_.end() && it->second.ticket == ticket) {
            deadlines_.erase({it->second.deadlineNs, it->first});
            pending_.erase(it);
            armTimer();
        }
        closeWhenIdle();
    }

    // From any thread: these read what the engine's thread published. A socket closed while
    // one of them runs (only when nothing is under way) may be looked at once more.
    bool isOpen() const { return shownFd_.load(std::memory_order_relaxed) >= 0; }
    bool raw() const { return shownRaw_.load(std::memory_order_relaxed); }

    bool unread() const {
        const int fd = shownFd_.load(std::memory_order_relaxed);
        if (fd < 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }

    int capacity(int size) const {
        const int granted = receiveBuffer_.load(std::memory_order_relaxed);
        const qint64 buffer = granted > 0 ? granted : 2 * 212992;
        return int(std::max<qint64>(1, buffer / charged(size)));
    }

    quint64 dropped() const {
        return droppedBefore_.load(std::memory_order_relaxed) +
               droppedNow(shownFd_.load(std::memory_order_relaxed));
    }

  private:
    // What the kernel charges for one reply: its buffer, rounded up, and the bookkeeping.
    static qint64 charged(int size) {
        qint64 bytes = 1024;
        while (bytes < qint64(size) + 28 + 640)
            bytes *= 2;
        return bytes + 256;
    }

    // Replies of every request under way fit unread, also when the event loop is busy for a
    // while: the buffer grows with the window in flight, as far as the kernel grants it.
    void fitBuffer(int inFlight, int size) {
        const qint64 needed = 2 * qint64(inFlight) * charged(size);
        if (needed <= receiveBuffer_.load(std::memory_order_relaxed) || bufferAtCeiling_)
            return;
        // The kernel doubles what it is asked for, for its bookkeeping.
        const int ask = int(std::min<qint64>(kMaxReceiveBuffer, 2 * needed) / 2);
        if (setsockopt(socket_.fd, SOL_SOCKET, SO_RCVBUFFORCE, &ask, sizeof ask))
            setsockopt(socket_.fd, SOL_SOCKET, SO_RCVBUF, &ask, sizeof ask);
        int granted = 0;
        socklen_t length = sizeof granted;
        if (getsockopt(socket_.fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0)
            receiveBuffer_.store(granted, std::memory_order_relaxed);
        bufferAtCeiling_ = receiveBuffer_.load(std::memory_order_relaxed) < 2 * qint64(ask) ||
                           ask * 2 >= kMaxReceiveBuffer;
    }

    // The packets the kernel dropped on the open socket for want of room: its own count now, or
    // the last one a reply carried (SO_RXQ_OVFL).
    quint64 droppedNow(int fd) const {
        if (fd < 0)
            return 0;
        const quint32 overflow = overflow_.load(std::memory_order_relaxed);
        quint32 info[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof info;
        if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &length) == 0 &&
            length > SK_MEMINFO_DROPS * sizeof(quint32))
            return std::max<quint64>(overflow, info[SK_MEMINFO_DROPS]);
        return overflow;
    }

    void open(in_addr target) {
        if (socket_.fd >= 0)
            return;
        const IcmpSocket opened = openIcmpSocket(target); // throws when none may be opened
        try {
            prepare(opened, target);
        } catch (...) {
            close(opened.fd);
            throw;
        }
        socket_ = opened;
        overflow_.store(0, std::memory_order_relaxed);
        shownRaw_.store(opened.raw, std::memory_order_relaxed);
        shownFd_.store(opened.fd, std::memory_order_relaxed);
        bufferAtCeiling_ = false;
        ttl_ = -1;
        dontFragment_ = false;
        // Made here, on the thread that sends: its event loop serves them.
        notifier_ = std::make_unique<QSocketNotifier>(socket_.fd, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readReplies(); });
        timer_ = std::make_unique<QTimer>();
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { expire(); });
    }

    // Every socket gets the same treatment, whichever way it was opened.
    void prepare(const IcmpSocket& s, in_addr target) {
        const auto fail = [&](const char* what) {
            throw Error(QCoreApplication::translate(
                            "Net", "No ICMP socket can be prepared for the echo request to "
                                   "%1: %2 is refused: %3.")
                            .arg(addressText(target), QCoreApplication::translate("Net", what),
                                 systemError(errno)));
        };
        const int flags = fcntl(s.fd, F_GETFL);
        if (flags < 0 || fcntl(s.fd, F_SETFL, flags | O_NONBLOCK) != 0)
            fail(QT_TRANSLATE_NOOP("Net", "non-blocking mode"));
        if (fcntl(s.fd, F_SETFD, FD_CLOEXEC) != 0)
            fail(QT_TRANSLATE_NOOP("Net", "close-on-exec"));
        const int on = 1;
        if (setsockopt(s.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0)
            fail(QT_TRANSLATE_NOOP("Net", "the receive timestamp"));
        // Each reply carries the count of packets dropped before it; not every kernel has it.
        setsockopt(s.fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        const int tos = 0;
        if (setsockopt(s.fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0)
            fail(QT_TRANSLATE_NOOP("Net", "type of service 0"));
        if (s.raw) {
            // Only echo replies: our own requests on loopback and all other ICMP stay out. The
            // checks below do not rely on it.
            icmp_filter filter{~(1u << ICMP_ECHOREPLY)};
            setsockopt(s.fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        }
        // Replies arriving while the event loop is busy wait here; the force needs privilege.
        if (setsockopt(s.fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer))
            setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        int granted = 0;
        socklen_t length = sizeof granted;
        receiveBuffer_.store(
            getsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &granted, &length) == 0 ? granted : 0,
            std::memory_order_relaxed);
        length = sizeof pmtuDefault_;
        if (getsockopt(s.fd, IPPROTO_IP, IP_MTU_DISCOVER, &pmtuDefault_, &length) != 0)
            pmtuDefault_ = IP_PMTUDISC_WANT;
    }

    void setOption(int name, int value, const char* what, const EchoParams& params) {
        if (setsockopt(socket_.fd, IPPROTO_IP, name, &value, sizeof value) != 0)
            throw Error(
                QCoreApplication::translate(
                    "Net", "The echo request to %1 cannot be sent: the %2 %3 is refused: %4.")
                    .arg(addressText(params.target), QCoreApplication::translate("Net", what))
                    .arg(value)
                    .arg(systemError(errno)));
    }

    // The socket is shared, so each request sets what differs from the one before.
    void configure(const EchoParams& params) {
        if (params.ttl != ttl_) {
            ttl_ = -1;
            setOption(IP_TTL, params.ttl, QT_TRANSLATE_NOOP("Net", "time to live"), params);
            ttl_ = params.ttl;
        }
        const bool dontFragment = params.flags & kDontFragment;
        if (dontFragment != dontFragment_) {
            setOption(IP_MTU_DISCOVER, dontFragment ? IP_PMTUDISC_DO : pmtuDefault_,
                      QT_TRANSLATE_NOOP("Net", "path MTU mode"), params);
            dontFragment_ = dontFragment;
        }
    }

    void finishLater(quint64 ticket, Done done) {
        later_.emplace(ticket, std::move(done));
        QTimer::singleShot(0, [this, ticket] {
            const auto it = later_.find(ticket);
            if (it == later_.end())
                return;
            Done done = std::move(it->second);
            later_.erase(it);
            closeWhenIdle();
            done({});
        });
    }

    // The request a received packet answers; nullptr when it answers none.
    const Request* matching(const unsigned char* packet, ssize_t length, const sockaddr_in& from,
                            qint64 receivedNs, quint32* rttMs) const {
        const std::optional<EchoReply> reply =
            readEchoReply(packet, size_t(length), socket_.raw, rawId_);
        if (!reply)
            return nullptr;
        const auto it = pending_.find(reply->sequence);
        if (it == pending_.end() ||
            !answers(*reply, from.sin_addr, it->second.sent, receivedNs, rttMs))
            return nullptr;
        return &it->second;
    }

    // Reads up to kReadsPerWake replies; true when the socket holds none any more.
    bool readReplies() {
        if (socket_.fd < 0)
            return true;
        std::vector<std::pair<Done, EchoOutcome>> finished;
        buffer_.resize(65536 + 64);
        bool drained = false;
        for (int i = 0; i < kReadsPerWake; ++i) {
            sockaddr_in from{};
            alignas(
                cmsghdr) char control[CMSG_SPACE(sizeof(timespec)) + CMSG_SPACE(sizeof(quint32))];
            iovec data{buffer_.data(), buffer_.size()};
            msghdr message{};
            message.msg_name = &from;
            message.msg_namelen = sizeof from;
            message.msg_iov = &data;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            const ssize_t length = recvmsg(socket_.fd, &message, MSG_DONTWAIT);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                drained = true;
                break; // EAGAIN: all read; any other error: nothing more to read now
            }
            qint64 receivedNs = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t{};
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    receivedNs = qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
                } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    quint32 count = 0;
                    std::memcpy(&count, CMSG_DATA(c), sizeof count);
                    if (count > overflow_.load(std::memory_order_relaxed))
                        overflow_.store(count, std::memory_order_relaxed);
                }
            }
            if (receivedNs < 0)
                receivedNs = wallClockNs();
            quint32 rttMs = 0;
            const Request* request = matching(buffer_.data(), length, from, receivedNs, &rttMs);
            if (!request)
                continue;
            const quint16 sequence = quint16(request->ticket & 0xffff);
            deadlines_.erase({request->deadlineNs, sequence});
            finished.emplace_back(std::move(pending_.at(sequence).done), EchoOutcome{1, rttMs});
            pending_.erase(sequence);
        }
        armTimer();
        deliver(finished);
        return drained;
    }

    void expire() {
        // A reply that came in time but was not read yet still counts, however many wait.
        while (!readReplies()) {
        }
        std::vector<std::pair<Done, EchoOutcome>> finished;
        const qint64 now = monotonicNs();
        while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
            const quint16 sequence = deadlines_.begin()->second;
            deadlines_.erase(deadlines_.begin());
            finished.emplace_back(std::move(pending_.at(sequence).done), EchoOutcome{});
            pending_.erase(sequence);
        }
        armTimer();
        deliver(finished);
    }

    // Handlers may send and cancel: the tables are consistent before any of them runs.
    void deliver(std::vector<std::pair<Done, EchoOutcome>>& finished) {
        closeWhenIdle();
        for (auto& [done, outcome] : finished)
            done(outcome);
    }

    // The timer stays set for the earliest deadline it was set for: one that fires early finds
    // nothing due and is set again, so a reply or a later deadline costs no resetting.
    void armTimer() {
        if (!timer_ || deadlines_.empty())
            return;
        const qint64 first = deadlines_.begin()->first;
        if (timer_->isActive() && armedNs_ <= first)
            return;
        armedNs_ = first;
        const qint64 left = first - monotonicNs();
        timer_->start(int(std::max<qint64>(0, (left + 999999) / 1000000)));
    }

    void closeWhenIdle() {
        if (holders_ > 0 || !pending_.empty() || !later_.empty() || socket_.fd < 0)
            return;
        // This may run inside a signal of either: they stay, idle, until the next socket's take
        // their place (sends never run inside them) or the engine goes.
        notifier_->setEnabled(false);
        timer_->stop();
        droppedBefore_.fetch_add(droppedNow(socket_.fd), std::memory_order_relaxed);
        shownFd_.store(-1, std::memory_order_relaxed);
        close(socket_.fd);
        socket_.fd = -1;
    }

    IcmpSocket socket_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> timer_;
    int holders_ = 0;
    // Published for the readers on other threads.
    std::atomic<int> shownFd_{-1};
    std::atomic<bool> shownRaw_{false};
    std::atomic<int> receiveBuffer_{0};
    std::atomic<quint32> overflow_{0};      // of the open socket
    std::atomic<quint64> droppedBefore_{0}; // on the sockets closed before it
    bool bufferAtCeiling_ = false;          // the kernel granted less than asked: not asked again
    qint64 armedNs_ = 0;
    int ttl_ = -1;
    bool dontFragment_ = false;
    int pmtuDefault_ = IP_PMTUDISC_WANT;
    quint16 rawId_ = 0;
    quint16 nextSequence_ = 0;
    quint64 tickets_ = 0;
    EchoTags tags_;
    std::unordered_map<quint16, Request> pending_;
    std::set<std::pair<qint64, quint16>> deadlines_;
    std::unordered_map<quint64, Done> later_; // finished without a request on the wire
    std::vector<unsigned char> packet_;
    std::vector<unsigned char> buffer_;
};

EchoEngine::EchoEngine() : impl_(std::make_unique<Impl>()) {}
EchoEngine::~EchoEngine() = default;

void EchoEngine::hold() {
    impl_->hold();
}
void EchoEngine::release() {
    impl_->release();
}
void EchoEngine::prepare(const EchoParams& params) {
    impl_->ready(params);
}
quint64 EchoEngine::send(const EchoParams& params, Done done) {
    return impl_->send(params, std::move(done));
}
void EchoEngine::cancel(quint64 ticket) {
    impl_->cancel(ticket);
}
bool EchoEngine::open() const {
    return impl_->isOpen();
}
bool EchoEngine::raw() const {
    return impl_->raw();
}
int EchoEngine::capacity(int size) const {
    return impl_->capacity(size);
}
bool EchoEngine::unread() const {
    return impl_->unread();
}
quint64 EchoEngine::dropped() const {
    return impl_->dropped();
}

} // namespace platform::net
