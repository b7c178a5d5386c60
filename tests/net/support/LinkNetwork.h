#pragma once

// A link for the second look, inside the harness's namespace (NetHarness.h): a bridge "vlink"
// with 198.18.0.1/24 in the test's own namespace, one namespace per target joined to it by a veth
// pair (each with a MAC of its own), and a router namespace (198.18.0.254) in front of a
// further namespace on 198.19.0.0/24. The neighbour timers on the bridge are short, so an
// address that nobody owns is FAILED after about 200 ms. Everything is gone when the object is
// destroyed (its namespaces are held by child processes that die with it, or with the test).

#include <QtGlobal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace nettest {

struct LinkTarget {
    const char* role;
    const char* address;
    const char* mac; // empty: no host there
};

// Answers echo; drops echo and serves TCP port 80; drops echo and resets every TCP connect;
// drops all input; nobody; behind the router, drops echo and resets TCP connects.
inline const LinkTarget kLinkEcho{"echo", "198.18.0.11", "00:00:5e:00:53:11"};
inline const LinkTarget kLinkOpenPort{"open port", "198.18.0.12", "00:00:5e:00:53:12"};
inline const LinkTarget kLinkReset{"reset", "198.18.0.13", "00:00:5e:00:53:13"};
inline const LinkTarget kLinkDropAll{"drops all", "198.18.0.14", "02:00:5e:00:53:14"};
inline const LinkTarget kLinkNobody{"nobody", "198.18.0.15", ""};
inline const LinkTarget kLinkRouted{"routed", "198.19.0.2", "00:00:5e:00:53:22"};
inline const LinkTarget kLinkTargets[] = {kLinkEcho,    kLinkOpenPort, kLinkReset,
                                          kLinkDropAll, kLinkNobody,   kLinkRouted};
inline constexpr quint16 kLinkOpenTcpPort = 80;
inline constexpr char kLinkBridge[] = "vlink";

class LinkNetwork {
  public:
    // Throws std::runtime_error saying what could not be set up.
    LinkNetwork();
    ~LinkNetwork();
    LinkNetwork(const LinkNetwork&) = delete;
    LinkNetwork& operator=(const LinkNetwork&) = delete;

    // Forgets every neighbour entry of the bridge, so the next echo asks the link again.
    void flushNeighbours();

  private:
    void tearDown();
    pid_t holdNamespace();
    void inNamespace(pid_t holder, const std::vector<std::string>& command);
    void listenIn(pid_t holder, const char* address, quint16 port);

    std::vector<pid_t> holders_;
    std::vector<int> listeners_;
};

} // namespace nettest
