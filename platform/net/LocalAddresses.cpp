#include "LocalAddresses.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

constexpr quint32 kLocalAddress = 0x7f000002; // 127.0.0.2: the host name's own

// One dump request (RTM_GETADDR or RTM_GETROUTE, IPv4), its messages (RTM_NEWADDR or
// RTM_NEWROUTE) handed to `each`.
template <class Each> void dump(int type, int replyType, Each each) {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return;
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = quint16(type);
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = AF_INET;
    if (send(fd, &request, sizeof request, 0) < 0) {
        close(fd);
        return;
    }
    alignas(nlmsghdr) char buffer[32768];
    for (bool done = false; !done;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        int left = int(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
             h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type == replyType)
                each(h);
        }
    }
    close(fd);
}

} // namespace

LocalAddresses::LocalAddresses() {
    events_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl where{};
    where.nl_family = AF_NETLINK;
    where.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_LINK;
    if (events_ >= 0 && bind(events_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        close(events_);
        events_ = -1;
    }
}

LocalAddresses::~LocalAddresses() {
    if (events_ >= 0)
        close(events_);
}

void LocalAddresses::reload() {
    own_.clear();
    gateways_.clear();
    dump(RTM_GETADDR, RTM_NEWADDR, [this](nlmsghdr* h) {
        const auto* a = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
        int length = int(IFA_PAYLOAD(h));
        if (a->ifa_family != AF_INET)
            return;
        for (auto* r = IFA_RTA(a); RTA_OK(r, length); r = RTA_NEXT(r, length))
            if (r->rta_type == IFA_LOCAL || r->rta_type == IFA_ADDRESS) {
                quint32 v = 0;
                std::memcpy(&v, RTA_DATA(r), sizeof v);
                own_.push_back(v);
            }
    });
    dump(RTM_GETROUTE, RTM_NEWROUTE, [this](nlmsghdr* h) {
        const auto* m = static_cast<const rtmsg*>(NLMSG_DATA(h));
        int length = int(RTM_PAYLOAD(h));
        if (m->rtm_family != AF_INET || m->rtm_dst_len != 0 || m->rtm_type != RTN_UNICAST)
            return;
        quint32 table = m->rtm_table;
        std::optional<quint32> gateway;
        for (auto* r = RTM_RTA(m); RTA_OK(r, length); r = RTA_NEXT(r, length)) {
            if (r->rta_type == RTA_TABLE)
                std::memcpy(&table, RTA_DATA(r), sizeof table);
            else if (r->rta_type == RTA_GATEWAY) {
                quint32 v = 0;
                std::memcpy(&v, RTA_DATA(r), sizeof v);
                gateway = v;
            }
        }
        if (table == RT_TABLE_MAIN && gateway)
            gateways_.push_back(*gateway);
    });
    stale_ = events_ < 0; // without the change events, read each time
}

std::optional<QByteArray> LocalAddresses::myhostnameName(in_addr address) {
    const quint32 a = address.s_addr;
    if (a == htonl(INADDR_LOOPBACK))
        return QByteArray("localhost");
    const auto hostName = [] {
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == 0)
            return QByteArray("localhost");
        return QByteArray(name);
    };
    if (a == htonl(kLocalAddress))
        return hostName();
    // Any change the kernel told of since the last look: read again. A full socket (ENOBUFS)
    // lost some of them, which is a change too.
    for (;;) {
        char ignored[8192];
        const ssize_t n = recv(events_, ignored, sizeof ignored, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == ENOBUFS))
            break;
        stale_ = true;
    }
    if (stale_)
        reload();
    if (std::find(own_.begin(), own_.end(), a) != own_.end())
        return hostName();
    if (std::find(gateways_.begin(), gateways_.end(), a) != gateways_.end())
        return QByteArray("_gateway");
    return std::nullopt;
}

} // namespace platform::net
