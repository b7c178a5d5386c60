#pragma once

// The section of the history file: one line per address that has answered.
inline constexpr const char* HistorySection = "REPORT";
