#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Copies a file through one TCP connection on loopback into another file, with
// no protocol in between: the yardstick the transfers are measured against.
// Sends in pieces of `piece` bytes; returns the bytes that arrived.
int64_t CopyOverLoopback(const std::string& source, const std::string& target, size_t piece);
