/*
 * Moves the process into private network and mount namespaces during static initialization, then
 * lets tests adjust the network they see there. The description file is parsed once and supplies
 * the hosts file, the resolver file, the nftables set of silent addresses and the roles. The
 * outcome of the set-up is kept in one static Harness: either it is available, or it holds the
 * reason the tests print when they skip. The functions that change the hosts, the silent set or
 * the ping groups first check that state and throw when the set-up did not succeed.
 */
#include "NetHarness.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nettest {

namespace {

const char* const kDescriptionPath = VINDRA_SOURCE_DIR "/tests/net/netns.conf";

// Starts as unavailable; only a complete run of enter() turns that around.
struct Harness {
    bool available = false;
    std::string reason;
    std::string nft;  // path of the nft program
    // Stays open for the whole process, because setHosts() rewrites the bound file through it.
    int hostsFd = -1; // the hosts file bound over /etc/hosts
};

// A function-local static is built on first use, so it is ready for the initializer that runs
// before main, whatever the order of the other globals.
Harness& harness() {
    static Harness state;
    return state;
}

// Reads errno, so call it right after the failing call and before a close() that could overwrite
// it.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Searches PATH and then the usual system folders, since an ordinary PATH may lack the sbin ones.
// Returns an empty string when nothing executable is found.
std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find(':', start), path.size());
        const std::string candidate = path.substr(start, end - start) + "/" + name;
        // An empty part is skipped: with PATH unset the text begins with ":", and that part would
        // otherwise give "/nft" in the root folder.
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Counts the entries of /proc/self/task, one per thread, leaving out "." and "..". The -1 for an
// unreadable folder also differs from 1, so enter() refuses in that case too.
int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

// Runs a program from an argument list (never a shell) and waits for it.
bool run(const std::vector<std::string>& arguments) {
    // The pointers borrow from arguments, which must outlive the spawn. posix_spawn does not
    // search PATH, so the first argument has to be a path, as findProgram() returns.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal can interrupt the wait; without the retry the child's result would be lost.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Replaces the content in place. The bind mount over /etc shows this very file, so writing a new
// file and renaming it would not be seen there.
bool writeAll(int fd, const std::string& text) {
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        return false;
    size_t done = 0;
    while (done < text.size()) {
        // write() may take only part of the text, so the loop continues from what is done.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

std::string checkedAddress(const QString& address) {
    const std::string text = address.toStdString();
    in_addr parsed;
    if (inet_pton(AF_INET, text.c_str(), &parsed) != 1)
        throw std::invalid_argument("not a dotted IPv4 address: " + text);
    return text;
}

// A space in a name would make two names of one hosts line, and a line break would start another
// entry; both throw.
std::string checkedName(const QString& name) {
    const std::string text = name.toStdString();
    const bool wellFormed =
        !text.empty() && text.find_first_not_of(
                             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                             std::string::npos;
    // An empty name is already not well formed, so front() is never called on it.
    if (!wellFormed || text.front() == '-' || text.front() == '.')
        throw std::invalid_argument("not a host name: " + text);
    return text;
}

// tests/net/netns.conf, read once; see there for its lines.
struct Description {
    std::vector<HostEntry> hosts;
    std::vector<QString> silent;
    std::vector<QString> nameless;
    std::string resolvConf;
};

// The parse result is kept for the process. The header's constants reach this through roles()
// during static initialization, where an exception ends the program before main.
const Description& description() {
    static const Description described = [] {
        std::ifstream in(kDescriptionPath);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + kDescriptionPath);
        Description d;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string what;
            std::string first;
            fields >> what >> first;
            std::string rest;
            std::getline(fields >> std::ws, rest);
            const QString address = QString::fromStdString(first);
            if (what.empty() || what[0] == '#')
                continue;
            if (what == "host")
                d.hosts.push_back({address, QString::fromStdString(rest)});
            else if (what == "silent")
                d.silent.push_back(address);
            else if (what == "nameless")
                d.nameless.push_back(address);
            else if (what == "resolver")
                d.resolvConf.append(first)
                    .append(rest.empty() ? "" : " ")
                    .append(rest)
                    .append("\n");
            else
                throw std::runtime_error(std::string(kDescriptionPath) +
                                         ": unknown entry: " + line);
            // For a resolver entry the second word is a keyword, not an address, so it is exempt.
            if (what != "resolver")
                checkedAddress(address);
            if (what == "host")
                checkedName(d.hosts.back().name);
        }
        return d;
    }();
    return described;
}

bool isSilent(const QString& address) {
    const std::vector<QString>& silent = description().silent;
    return std::find(silent.begin(), silent.end(), address) != silent.end();
}

// Throws on the first malformed entry, before a caller has written anything.
std::string hostsText(const std::vector<HostEntry>& entries) {
    std::string text = "127.0.0.1 localhost\n";
    for (const HostEntry& entry : entries)
        text += checkedAddress(entry.address) + " " + checkedName(entry.name) + "\n";
    return text;
}

// The table name vindra_net and the set name silent are used again by addSilent(); change them
// together. Only echo requests are dropped, so other traffic still reaches a silent address.
std::string rulesText() {
    std::string elements;
    for (const QString& address : defaultSilent())
        elements += (elements.empty() ? "" : ", ") + checkedAddress(address);
    // Dropped on arrival rather than on the way out, so sending succeeds as for a silent host.
    return "table inet vindra_net {\n"
           "  set silent { type ipv4_addr; elements = { " +
           elements +
           " } }\n"
           "  chain input {\n"
           "    type filter hook input priority filter;\n"
           "    ip daddr @silent icmp type echo-request drop\n"
           "  }\n"
           "}\n";
}

// "files dns" makes a look-up try the bound hosts file before it asks the name server.
const char* const kNsswitchConf =
    "passwd: files\ngroup: files\nshadow: files\nhosts: files dns\nnetworks: files\n"
    "protocols: files\nservices: files\nethers: files\nrpc: files\n";

bool loopbackUp(std::string& reason) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        reason = systemError("socket for loopback");
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that setting the two new ones keeps the rest.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!ok)
        reason = systemError("bringing lo up");
    close(fd);
    return ok;
}

// Writes text to a file in folder and binds it over target; returns its descriptor (or -1).
int bindFile(const std::string& folder, const char* name, const std::string& text,
             const char* target, std::string& reason) {
    const std::string path = folder + "/" + name;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || !writeAll(fd, text)) {
        reason = systemError("writing " + path);
        return -1;
    }
    // Under another such namespace the file there is bound from a deleted one, which cannot be
    // mounted over: drop that binding (in this namespace only) and bind again.
    bool bound = mount(path.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    if (!bound && errno == ENOENT && umount2(target, MNT_DETACH) == 0)
        bound = mount(path.c_str(), target, nullptr, MS_BIND, nullptr) == 0;
    if (!bound) {
        // The message is built before close(), which could change errno.
        reason = systemError(std::string("binding over ") + target);
        close(fd);
        return -1;
    }
    return fd;
}

// The checks before unshare() leave the process as it was; a later failure leaves it inside the
// new namespaces but marked unavailable, so the tests skip.
bool enter(Harness& h) {
    if (geteuid() != 0) {
        h.reason = "the net tests need root to make a private network namespace (CI runs them as "
                   "root); not run";
        return false;
    }
    h.nft = findProgram("nft");
    if (h.nft.empty()) {
        h.reason = "nft is missing (Debian package nftables); the silent addresses need it";
        return false;
    }
    // Namespaces belong to threads: a thread started earlier would stay outside.
    if (threadCount() != 1) {
        h.reason = "threads were running before the network namespace could be made";
        return false;
    }
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        h.reason = systemError("unshare of the network and mount namespaces");
        return false;
    }
    // From here on nothing can leave the host: the namespace has no interface but loopback.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        h.reason = systemError("making the mounts private");
        return false;
    }
    if (!loopbackUp(h.reason))
        return false;
    char folder[] = "/tmp/vindra-net-XXXXXX";
    if (!mkdtemp(folder)) {
        h.reason = systemError("making a temporary folder");
        return false;
    }
    const std::string dir = folder;
    bool ok = true;
    h.hostsFd = bindFile(dir, "hosts", hostsText(defaultHosts()), "/etc/hosts", h.reason);
    ok = h.hostsFd >= 0;
    // Both texts are passed as const char* because the tuples in the list must have one type; the
    // resolver text lives in a static, so its pointer stays valid.
    for (const auto& [name, text, target] :
         {std::tuple{"resolv.conf", description().resolvConf.c_str(), "/etc/resolv.conf"},
          std::tuple{"nsswitch.conf", kNsswitchConf, "/etc/nsswitch.conf"}}) {
        if (!ok)
            break;
        const int fd = bindFile(dir, name, text, target, h.reason);
        ok = fd >= 0;
        if (ok)
            close(fd);
    }
    const std::string rules = dir + "/rules.nft";
    if (ok) {
        const int fd = open(rules.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ok = fd >= 0 && writeAll(fd, rulesText());
        if (fd >= 0)
            close(fd);
        // The child inherits the network namespace, so the table is loaded there and not in the
        // host's.
        ok = ok && run({h.nft, "-f", rules});
        if (!ok)
            h.reason = "nft could not load the rules for the silent addresses";
    }
    // The mounts keep the files alive; nothing is left on disk.
    for (const char* name : {"hosts", "resolv.conf", "nsswitch.conf", "rules.nft"})
        unlink((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return ok;
}

// Before main, while the process has one thread, and before anything looks up a name.
const bool entered = [] {
    Harness& h = harness();
    h.available = enter(h);
    return h.available;
}();

// Keeps a test from changing the real machine's rules or settings when the set-up failed.
void requireHarness(const char* what) {
    if (!harnessAvailable())
        throw std::logic_error(std::string(what) +
                               " outside the network harness: " + harness().reason);
}

} // namespace

bool harnessAvailable() {
    return harness().available;
}

QString unavailableReason() {
    return QString::fromStdString(harness().reason);
}

const Roles& roles() {
    static const Roles found = [] {
        const Description& d = description();
        Roles r;
        for (const HostEntry& host : d.hosts) {
            // A host entry fills silentNamed if its address is also listed as silent, otherwise
            // named; the first of each kind wins.
            HostEntry& role = isSilent(host.address) ? r.silentNamed : r.named;
            if (role.address.isEmpty())
                role = host;
        }
        for (const QString& address : d.silent) {
            // An address that also has a host entry cannot stand for the silent one without a
            // name.
            const bool named = std::any_of(d.hosts.begin(), d.hosts.end(), [&](const HostEntry& h) {
                return h.address == address;
            });
            if (!named && r.silent.isEmpty())
                r.silent = address;
        }
        if (!d.nameless.empty())
            r.nameless = d.nameless.front();
        if (r.named.address.isEmpty() || r.silentNamed.address.isEmpty() || r.silent.isEmpty() ||
            r.nameless.isEmpty())
            throw std::runtime_error(std::string(kDescriptionPath) +
                                     ": needs a named and a nameless answering address, and a "
                                     "named and a nameless silent one");
        return r;
    }();
    return found;
}

std::vector<HostEntry> defaultHosts() {
    return description().hosts;
}

std::vector<QString> defaultSilent() {
    return description().silent;
}

void setHosts(const std::vector<HostEntry>& entries) {
    // The text is built first, so a malformed entry throws while the current hosts file is still
    // intact.
    const std::string text = hostsText(entries);
    requireHarness("setHosts");
    if (!writeAll(harness().hostsFd, text))
        throw std::runtime_error(systemError("rewriting the hosts file"));
}

void addSilent(const QString& address) {
    const std::string text = checkedAddress(address);
    requireHarness("addSilent");
    // Adds to the loaded set, which the drop rule consults for each packet, so no reload is
    // needed. Nothing here removes an address again; it stays silent for later tests in the same
    // process.
    if (!run({harness().nft, "add", "element", "inet", "vindra_net", "silent", "{ " + text + " }"}))
        throw std::runtime_error("nft could not add the silent address " + text);
}

void setPingGroupRange(long long low, long long high) {
    requireHarness("setPingGroupRange"); // the setting belongs to the namespace of the caller
    const int fd = open("/proc/sys/net/ipv4/ping_group_range", O_WRONLY | O_CLOEXEC);
    const std::string text = std::to_string(low) + "\t" + std::to_string(high) + "\n";
    // The kernel takes both numbers from a single write, such as "0", a tab and "2147483647", so a
    // short write counts as failure and is not continued.
    const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error(systemError("writing ping_group_range"));
}

} // namespace nettest
