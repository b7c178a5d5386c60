#pragma once

// How the Vindra host and vindra-icmp-socket meet: the host makes an AF_UNIX socket pair, starts
// the helper with one end on descriptor kChannel, no arguments and an empty environment, and
// receives the raw ICMP socket as SCM_RIGHTS on a one-byte message over its own end.
namespace icmpsocket {

constexpr char kProgram[] = "vindra-icmp-socket"; // beside the host executable
constexpr int kChannel = 3;

// The helper's exit codes; its message on the standard error says more.
constexpr int kSent = 0;
constexpr int kRefused = 1;      // not started by a parent that made the pair
constexpr int kNotPermitted = 2; // the program lacks the raw-socket capability
constexpr int kFailed = 3;       // anything else

} // namespace icmpsocket
