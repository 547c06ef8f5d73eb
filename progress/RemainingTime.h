#pragma once

#include <cstdint>
#include <string>

// The phrases that estimate the time left, from whole seconds. Under an hour
// both kinds of task say "About 1 1/2 minutes remaining" or "About 45 seconds
// remaining" (nothing for 0); from an hour on, a time task rounds to half
// hours ("About 2 1/2 hours remaining") while an aggregate task gives hours
// and minutes ("About 2 hours 20 minutes remaining") and gives up after 48
// hours ("Over 48 hours remaining").
std::string TimeTaskRemainingPhrase(int64_t seconds);
std::string AggregateRemainingPhrase(int64_t seconds);

// A byte count as a time task shows its total: "800", "2.0 KB", "3.5 MB".
std::string ProgressSizeText(int64_t bytes);
