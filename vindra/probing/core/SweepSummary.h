#pragma once

#include <cstdint>

// When a sweep has ended (completed, cancelled or stopped by an error), the module sends this
// notice to every top-level window: the message registered under SweepEndedMessageName, wParam
// 0, lParam the address of a SweepSummary that is valid while the message is handled. An
// unattended host prints it; every other window leaves it alone.
inline constexpr char SweepEndedMessageName[] = "Orvane Sweep Ended";

struct SweepSummary {
    std::int64_t swept;      // addresses probed
    std::int64_t answered;   // of them, answered an echo request
    std::int64_t silent;     // of them, neither answered nor were seen by the second look
    std::int64_t unreadable; // stored last answers that did not read back, named in an error box
    bool completed;          // every address of the ticked ranges was probed
    const char* historyFile; // the history file's full path, UTF-8
    std::int64_t elapsedMs;  // from the sweep's start to its end
    std::int64_t present;    // of them, sent no echo reply but the second look saw them
};
