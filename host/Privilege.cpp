// The host refuses to run with a privilege. It loads whatever module, Qt plugin, style or input
// method its caller names (--module, QT_PLUGIN_PATH and the like, which Qt reads even in a
// privileged process), so a capability or set-user-ID bit on it would go to every local user.
// Raw sockets come from vindra-icmp-socket instead, which holds the capability and does nothing
// else.
//
// Refused: the kernel's secure-execution flag (set-user-ID or set-group-ID, or capabilities
// gained from the file), and any capability held by a process whose real user is not root
// (ambient ones, which set no flag). A process of the real root user may run it: it gains
// nothing by it, and the tests and CI run the host as root.
//
// The check runs from the executable's pre-initialisation array: after the loader has mapped
// the libraries but before any of them (Qt, our platform library) runs its initialisation, and
// long before a module or plugin is loaded. It uses the C library alone.
#include <algorithm>
#include <cstdio>
#include <linux/capability.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kRefusedExitCode = 3;

bool capabilitiesHeld() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return true; // unknown: assume the worst
    for (const __user_cap_data_struct& word : data)
        if (word.effective || word.permitted)
            return true;
    return false;
}

void refusePrivilege(int, char**, char**) {
    const char* held = nullptr;
    if (getauxval(AT_SECURE))
        held = "set-user-ID, set-group-ID or file capabilities";
    else if (getuid() != 0 && capabilitiesHeld())
        held = "capabilities";
    if (!held)
        return;
    char self[4096] = "vindra-host";
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
        self[length] = 0;
    char folder[4096];
    std::snprintf(folder, sizeof folder, "%s", self);
    char* slash = folder;
    for (char* c = folder; *c; ++c)
        if (*c == '/')
            slash = c;
    *slash = 0;
    // Before any library's initialisation: no stdio stream, one write.
    char message[16384];
    const int size = std::snprintf(
        message, sizeof message,
        "vindra-host: refuses to run with privilege (%s): it loads modules and plugins that its "
        "caller chooses. Take the privilege from %s (sudo setcap -r, chmod u-s,g-s). To send "
        "echo requests, allow ICMP datagram sockets (sudo sysctl -w "
        "net.ipv4.ping_group_range=\"0 2147483647\") or give the socket helper beside it raw "
        "sockets: sudo setcap cap_net_raw+ep %s/vindra-icmp-socket\n",
        held, self, folder);
    if (size > 0 && write(2, message, std::min(size_t(size), sizeof message - 1)) < 0) {
        // nowhere left to say it
    }
    _exit(kRefusedExitCode);
}

} // namespace

__attribute__((section(".preinit_array"),
               used)) void (*const vindraRefusePrivilege)(int, char**, char**) = refusePrivilege;
