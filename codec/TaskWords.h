#pragma once

#include <cstdint>

// The two words a compress or decompress task shares with its host: the host's
// state word, which stops the task after a pass when it holds
// RNDR_CONTROL_CANCELLED, and the status word the task ends with.
constexpr int32_t RNDR_CONTROL_CANCELLED = 4;
constexpr int32_t RNDR_STATUS_DONE = 1;
constexpr int32_t RNDR_STATUS_CANCELLED = 2;
constexpr int32_t RNDR_STATUS_FAILED = 3;
