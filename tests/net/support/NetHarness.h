#pragma once

// Every net test executable runs in a network namespace of its own: before main, the process
// moves into a fresh network and mount namespace whose only interface is loopback, with its own
// hosts, resolv.conf (nameserver 127.0.0.1) and nsswitch.conf bound over the ones in /etc, and
// an nftables rule that drops echo requests to the silent addresses. No probe and no name query
// can leave it; it all vanishes with the process. It needs root; elsewhere tests skip, saying why.
// Hosts, silent addresses and resolver come from tests/net/netns.conf, as for netns-run.sh.

#include <QString>
#include <gtest/gtest.h>
#include <vector>

namespace nettest {

struct HostEntry {
    QString address; // dotted IPv4
    QString name;    // letters, digits, '.', '-'
};

// The addresses of the description by what they do: the first of each kind.
struct Roles {
    HostEntry named;       // answers, has a name
    QString nameless;      // answers, has no name
    HostEntry silentNamed; // silent, has a name
    QString silent;        // silent, has no name
};
// Throws std::runtime_error when the description cannot be read or lacks a role.
const Roles& roles();

inline const QString kNamed = roles().named.address;
inline const QString kNameless = roles().nameless;
inline const QString kSilentNamed = roles().silentNamed.address;
inline const QString kSilent = roles().silent;
inline const QString kNamedHost = roles().named.name;
inline const QString kSilentNamedHost = roles().silentNamed.name;

// Whether this process runs inside the harness; if not, unavailableReason() says why.
bool harnessAvailable();
QString unavailableReason();

// The hosts file holds "127.0.0.1 localhost" and these entries (first the defaults). Replacing
// it takes effect at the next look-up. Throws std::invalid_argument for a malformed entry.
std::vector<HostEntry> defaultHosts();
void setHosts(const std::vector<HostEntry>& entries);

// Echo requests to address are dropped from now on (on arrival, so the sender sees no error).
void addSilent(const QString& address);
std::vector<QString> defaultSilent();

// The groups that may open ICMP datagram sockets; a fresh namespace starts with "1 0" (none),
// so the echo falls back to a raw socket. setPingGroupRange(0, 2147483647) allows root's group.
void setPingGroupRange(long long low, long long high);

} // namespace nettest

// First statement of a test that needs the harness.
#define VINDRA_REQUIRE_NET_HARNESS()                                                               \
    do {                                                                                           \
        if (!::nettest::harnessAvailable())                                                        \
            GTEST_SKIP() << ::nettest::unavailableReason().toStdString();                          \
    } while (false)
