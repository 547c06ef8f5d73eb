#pragma once

#include "commands/VsmServicesCmd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One command of every code as the control application sends it, three ways:
// the stand-in's script line, the same command sent from this process, and
// the block both must put on the wire; with what the receiving command must
// hold after Initialize.
struct BlockCase {
    int32_t code;
    std::string script;
    std::function<void()> send;
    std::string golden;
    // Null for the code without a command class (424).
    std::function<void(CVsmServicesCmd&)> check;
};

// The identifier seeds the logon case sends.
constexpr uint32_t kSentFirstSeed = 0x10203040;
constexpr uint32_t kSentSecondSeed = 0x50607080;

// Every code 400 to 424; spoolPath names an existing spool of the private
// temporary folder for the data notification.
std::vector<BlockCase> AllBlockCases(const std::string& spoolPath);

// The received command of class T.
template <typename T> T& As(CVsmServicesCmd& command) {
    return dynamic_cast<T&>(command);
}
