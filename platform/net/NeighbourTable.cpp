#include "NeighbourTable.h"

#include "Clock.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform::net {

namespace {

// States in which an entry's link-layer address is the one in use.
constexpr quint16 kValidStates = NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;
constexpr int kReceiveBuffer = 1 << 20; // asked for; the kernel may grant less

struct Entry {
    quint16 state = 0;
    bool hasMac = false;
    MacAddress mac{};
    // The last announcement that is evidence: REACHABLE or FAILED, 0 for none.
    quint16 announced = 0;
    quint64 announcedEpoch = 0; // the drains that had ended before it was read
    qint64 announcedReadNs = 0;
    qint64 confirmedAgeMs = -1; // as the announcement gave it; -1: not given
};

struct Sent {
    quint64 epoch; // read empty just before the echo left; kNoEpoch: could not be
    qint64 ns;
};
constexpr quint64 kNoEpoch = ~quint64(0);

} // namespace

class NeighbourTable::Impl {
  public:
    ~Impl() {
        notifier_.reset();
        if (fd_ >= 0)
            close(fd_);
    }

    void hold() {
        if (holders_++ == 0)
            open();
    }

    void release() {
        if (holders_ == 0 || --holders_ > 0)
            return;
        // Idle until the next hold's takes its place, or the table goes: a deleteLater() in the
        // probe thread's last turn would never be served.
        if (notifier_)
            notifier_->setEnabled(false);
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        entries_.clear();
        sent_.clear();
        dumping_ = false;
        dumpWanted_ = false;
    }

    bool held() const { return holders_ > 0; }

    void beforeEcho(in_addr target) {
        if (fd_ < 0)
            return;
        sent_[target.s_addr] = Sent{drain() ? epoch_ : kNoEpoch, monotonicNs()};
    }

    Look afterSilence(in_addr target) {
        const auto sent = sent_.find(target.s_addr);
        if (fd_ < 0 || sent == sent_.end())
            return {};
        const Sent echo = sent->second;
        sent_.erase(sent);
        Look look = verdict(target, echo);
        // Announcements not read yet, the last one perhaps just before the time-out.
        if (look.verdict == Verdict::Unknown && drain())
            look = verdict(target, echo);
        return look;
    }

    std::optional<MacAddress> macOf(in_addr target) {
        sent_.erase(target.s_addr);
        if (fd_ < 0)
            return std::nullopt;
        std::optional<MacAddress> mac = validMac(target);
        // The owner's answer is read by the event loop, perhaps after the echo's reply.
        if (!mac && drain())
            mac = validMac(target);
        return mac;
    }

  private:
    void open() {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0)
            return;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = 1u << (RTNLGRP_NEIGH - 1);
        socklen_t length = sizeof local;
        if (bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        portId_ = local.nl_pid;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
        requestDump();
    }

    // One dump at a time on the socket; one asked for meanwhile follows it.
    void requestDump() {
        if (dumping_) {
            dumpWanted_ = true;
            return;
        }
        struct {
            nlmsghdr header;
            ndmsg message;
        } request{};
        request.header.nlmsg_len = sizeof request;
        request.header.nlmsg_type = RTM_GETNEIGH;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++dumpSequence_;
        request.message.ndm_family = AF_INET;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        dumping_ =
            sendto(fd_, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
                   sizeof kernel) == ssize_t(sizeof request);
        dumpWanted_ = false;
    }

    // Reads what the socket holds; true when it was read empty (every announcement made until
    // then has been read).
    bool drain() {
        if (fd_ < 0)
            return false;
        buffer_.resize(size_t(64) << 10);
        for (;;) {
            const ssize_t length = recv(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    // Announcements were lost: the addresses read again from a dump. What they
                    // would have proved stays unknown.
                    requestDump();
                    continue;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return false;
                ++epoch_;
                return true;
            }
            read(length);
        }
    }

    void read(ssize_t length) {
        const qint64 now = monotonicNs();
        int left = int(length);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer_.data()); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            // An answer to our dump carries our port; an announcement carries the kernel's (0) or
            // that of the process whose request changed the table, never ours.
            const bool dump = h->nlmsg_pid == portId_;
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                if (dump && h->nlmsg_seq == dumpSequence_) {
                    dumping_ = false;
                    if (dumpWanted_)
                        requestDump();
                }
                continue;
            }
            if (h->nlmsg_type == RTM_NEWNEIGH || h->nlmsg_type == RTM_DELNEIGH)
                entry(h, !dump, now);
        }
    }

    void entry(const nlmsghdr* h, bool announced, qint64 now) {
        if (h->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return;
        const auto* message = static_cast<const ndmsg*>(NLMSG_DATA(h));
        if (message->ndm_family != AF_INET || (message->ndm_flags & NTF_PROXY))
            return;
        const rtattr* destination = nullptr;
        const rtattr* lladdr = nullptr;
        const rtattr* cacheinfo = nullptr;
        int left = int(h->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (const auto* a = reinterpret_cast<const rtattr*>(
                 reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4)
                destination = a;
            else if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6)
                lladdr = a;
            else if (a->rta_type == NDA_CACHEINFO && RTA_PAYLOAD(a) >= sizeof(nda_cacheinfo))
                cacheinfo = a;
        }
        if (!destination)
            return;
        quint32 address = 0;
        std::memcpy(&address, RTA_DATA(destination), 4);
        Entry& e = entries_[address];
        if (h->nlmsg_type == RTM_DELNEIGH) {
            // What was announced before stays evidence; the address is no longer known.
            e.state = 0;
            e.hasMac = false;
            return;
        }
        e.state = message->ndm_state;
        e.hasMac = lladdr != nullptr;
        if (lladdr)
            std::memcpy(e.mac.data(), RTA_DATA(lladdr), 6);
        if (!announced || !(e.state & (NUD_REACHABLE | NUD_FAILED)))
            return;
        e.announced = e.state & (NUD_REACHABLE | NUD_FAILED);
        e.announcedEpoch = epoch_;
        e.announcedReadNs = now;
        e.confirmedAgeMs = -1;
        if (cacheinfo) {
            nda_cacheinfo info{};
            std::memcpy(&info, RTA_DATA(cacheinfo), sizeof info);
            e.confirmedAgeMs = qint64(info.ndm_confirmed) * 1000 / ticksPerSecond_;
        }
    }

    Look verdict(in_addr target, const Sent& echo) const {
        const auto it = entries_.find(target.s_addr);
        if (it == entries_.end() || echo.epoch == kNoEpoch)
            return {};
        const Entry& e = it->second;
        // Read after the socket was read empty before the echo: announced after it was sent.
        if (!e.announced || e.announcedEpoch < echo.epoch)
            return {};
        if (e.announced & NUD_FAILED)
            return {Verdict::Absent, std::nullopt};
        // A reachable entry announced for another reason (an address changed by hand) may have
        // been confirmed long before; the age it gives, rounded down, must fit since the echo.
        if (e.confirmedAgeMs < 0 || e.confirmedAgeMs > (e.announcedReadNs - echo.ns) / 1000000)
            return {};
        Look look{Verdict::Present, std::nullopt};
        if (e.hasMac)
            look.mac = e.mac;
        return look;
    }

    std::optional<MacAddress> validMac(in_addr target) const {
        const auto it = entries_.find(target.s_addr);
        if (it == entries_.end() || !it->second.hasMac || !(it->second.state & kValidStates))
            return std::nullopt;
        return it->second.mac;
    }

    int fd_ = -1;
    int holders_ = 0;
    quint32 portId_ = 0;
    quint32 dumpSequence_ = 0;
    bool dumping_ = false;
    bool dumpWanted_ = false;
    quint64 epoch_ = 1; // drains ended with the socket empty
    const long ticksPerSecond_ = std::max(1L, sysconf(_SC_CLK_TCK));
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unordered_map<quint32, Entry> entries_; // by address, network order
    std::unordered_map<quint32, Sent> sent_;     // echoes without a look yet
    std::vector<char> buffer_;
};

NeighbourTable::NeighbourTable() : impl_(std::make_unique<Impl>()) {}
NeighbourTable::~NeighbourTable() = default;

void NeighbourTable::hold() {
    impl_->hold();
}
void NeighbourTable::release() {
    impl_->release();
}
bool NeighbourTable::held() const {
    return impl_->held();
}
void NeighbourTable::beforeEcho(in_addr target) {
    impl_->beforeEcho(target);
}
NeighbourTable::Look NeighbourTable::afterSilence(in_addr target) {
    return impl_->afterSilence(target);
}
std::optional<MacAddress> NeighbourTable::macOf(in_addr target) {
    return impl_->macOf(target);
}

} // namespace platform::net
