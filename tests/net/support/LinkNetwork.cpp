#include "LinkNetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("link network: " + what +
                             (errno ? ": " + std::string(std::strerror(errno)) : ""));
}

void runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    errno = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot start " + arguments[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::string line;
    for (const std::string& a : arguments)
        line += a + " ";
    errno = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("failed: " + line);
}

void ip(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ip"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    runProgram(command);
}

void writeProc(const std::string& path, const std::string& value) {
    std::ofstream out(path);
    out << value;
    out.close();
    errno = 0;
    if (!out)
        fail("cannot write " + path);
}

// The calling thread in another network namespace for as long as this lives.
class ThreadIn {
  public:
    explicit ThreadIn(pid_t holder) {
        own_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
        if (own_ < 0 || target < 0 || setns(target, CLONE_NEWNET) != 0)
            fail("cannot enter the namespace of " + std::to_string(holder));
        close(target);
    }
    ~ThreadIn() {
        setns(own_, CLONE_NEWNET);
        close(own_);
    }

  private:
    int own_ = -1;
};

std::string nftRules(bool dropAll) {
    return std::string("table inet target {\n chain input {\n  type filter hook input priority 0; "
                       "policy accept;\n  ") +
           (dropAll ? "drop" : "icmp type echo-request drop") + "\n }\n}\n";
}

} // namespace

pid_t LinkNetwork::holdNamespace() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        fail("pipe");
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        // Only system calls here: the test has threads.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent || unshare(CLONE_NEWNET) != 0)
            _exit(1);
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool entered = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    holders_.push_back(child);
    errno = 0;
    if (!entered)
        fail("a namespace holder did not start");
    inNamespace(child, {"ip", "link", "set", "lo", "up"});
    return child;
}

void LinkNetwork::inNamespace(pid_t holder, const std::vector<std::string>& command) {
    std::vector<std::string> full{"nsenter", "--net=/proc/" + std::to_string(holder) + "/ns/net",
                                  "--"};
    full.insert(full.end(), command.begin(), command.end());
    runProgram(full);
}

void LinkNetwork::listenIn(pid_t holder, const char* address, quint16 port) {
    ThreadIn in(holder);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_pton(AF_INET, address, &local.sin_addr);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        listen(fd, 1024) != 0)
        fail(std::string("cannot listen on ") + address);
    // Never accepted: the kernel completes the handshakes, which is all a connect asks for.
    listeners_.push_back(fd);
}

LinkNetwork::LinkNetwork() {
    try {
        ip({"link", "add", kLinkBridge, "type", "bridge"});
        ip({"addr", "add", "198.18.0.1/24", "dev", kLinkBridge});
        ip({"link", "set", kLinkBridge, "up"});
        // The kernel asks twice, 100 ms apart, before it calls an address FAILED.
        const std::string neigh = std::string("/proc/sys/net/ipv4/neigh/") + kLinkBridge + "/";
        writeProc(neigh + "retrans_time_ms", "100");
        writeProc(neigh + "mcast_solicit", "2");
        ip({"route", "add", "198.19.0.0/24", "via", "198.18.0.254"});

        int port = 0;
        const auto join = [&](pid_t holder, const char* address, const char* mac,
                              const char* gateway) {
            const std::string outside = "vl" + std::to_string(port++);
            ip({"link", "add", outside, "type", "veth", "peer", "name", "eth0", "netns",
                std::to_string(holder)});
            ip({"link", "set", outside, "master", kLinkBridge, "up"});
            inNamespace(holder, {"ip", "link", "set", "eth0", "address", mac, "up"});
            inNamespace(holder, {"ip", "addr", "add", std::string(address) + "/24", "dev", "eth0"});
            if (gateway)
                inNamespace(holder, {"ip", "route", "add", "default", "via", gateway});
        };
        const auto filter = [&](pid_t holder, bool dropAll) {
            char path[] = "/tmp/vindra-link-XXXXXX";
            const int fd = mkstemp(path);
            const std::string rules = nftRules(dropAll);
            const bool written =
                fd >= 0 && write(fd, rules.data(), rules.size()) == ssize_t(rules.size());
            if (fd >= 0)
                close(fd);
            try {
                if (!written)
                    fail("cannot write the rules");
                inNamespace(holder, {"nft", "-f", path});
            } catch (...) {
                unlink(path);
                throw;
            }
            unlink(path);
        };

        enum Filter { None, Echo, All };
        const struct {
            const LinkTarget& target;
            Filter filter;
            bool listens;
        } onLink[] = {{kLinkEcho, None, false},
                      {kLinkOpenPort, Echo, true},
                      {kLinkReset, Echo, false},
                      {kLinkDropAll, All, false}};
        for (const auto& t : onLink) {
            const pid_t holder = holdNamespace();
            join(holder, t.target.address, t.target.mac, "198.18.0.1");
            if (t.filter != None)
                filter(holder, t.filter == All);
            if (t.listens)
                listenIn(holder, t.target.address, kLinkOpenTcpPort);
        }

        // The router: one leg on the bridge, one towards the routed target.
        const pid_t router = holdNamespace();
        join(router, "198.18.0.254", "00:00:5e:00:53:fe", nullptr);
        const pid_t routed = holdNamespace();
        inNamespace(router, {"ip", "link", "add", "eth1", "type", "veth", "peer", "name", "eth0",
                             "netns", std::to_string(routed)});
        inNamespace(router, {"ip", "addr", "add", "198.19.0.1/24", "dev", "eth1"});
        inNamespace(router, {"ip", "link", "set", "eth1", "up"});
        {
            ThreadIn in(router);
            writeProc("/proc/sys/net/ipv4/ip_forward", "1");
        }
        inNamespace(routed, {"ip", "link", "set", "eth0", "address", kLinkRouted.mac, "up"});
        inNamespace(routed,
                    {"ip", "addr", "add", std::string(kLinkRouted.address) + "/24", "dev", "eth0"});
        inNamespace(routed, {"ip", "route", "add", "default", "via", "198.19.0.1"});
        filter(routed, false);
    } catch (...) {
        tearDown();
        throw;
    }
}

LinkNetwork::~LinkNetwork() {
    tearDown();
}

void LinkNetwork::tearDown() {
    for (const int fd : listeners_)
        close(fd);
    listeners_.clear();
    for (const pid_t holder : holders_) {
        kill(holder, SIGKILL);
        while (waitpid(holder, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    holders_.clear();
    // The veth pairs went with their namespaces; the bridge stays in this one.
    std::vector<std::string> remove{"ip", "link", "del", kLinkBridge};
    std::vector<char*> argv;
    for (std::string& a : remove)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) == 0)
        waitpid(child, nullptr, 0);
}

void LinkNetwork::flushNeighbours() {
    ip({"neigh", "flush", "dev", kLinkBridge});
}

} // namespace nettest
