#pragma once

#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct CVsmMsg;

// One block of every code as the control application sends it, three ways:
// the stand-in's script line, the same block sent from this process, and the
// bytes both must put on the wire; with what the block read back must hold.
struct BlockCase {
    int32_t code;
    std::string script;
    std::function<void()> send;
    std::string golden;
    // Reads a received block of the code (taking it) and checks what it
    // holds; null for the code without a block class (424).
    std::function<void(CVsmMsg*)> check;
};

// The identifier seeds the logon case sends.
constexpr uint32_t kSentFirstSeed = 0x10203040;
constexpr uint32_t kSentSecondSeed = 0x50607080;

// Values the cases carry, for a test that sends the same commands another way
// and checks its blocks against these.
inline const CId kSentAsset(0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2C3C4, 0xD1D2D3D4);
inline const CId kSentProject(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
inline const std::string
    kSentOwnershipIds("\0\0\0\1\xa1\xa2\xa3\xa4\xb1\xb2\xb3\xb4\xc1\xc2\xc3\xc4\xd1\xd2\xd3\xd4",
                      20);
inline const std::string kSentOwnershipTable("\0\0\0\1\0\0\0\x0c\0\0\0\0", 12);
inline const std::string kSentCompressed("\0\1\2\3\4\xff", 6);
inline const std::string kSentDecompressed("\xca\xfe");

// Every code 400 to 424; spoolPath names an existing spool of the private
// temporary folder for the data notification.
std::vector<BlockCase> AllBlockCases(const std::string& spoolPath);
// The golden block of the code's case.
std::string GoldenOf(int32_t code, const std::string& spoolPath);

// Reads the block as its code's block class, which takes it; false, with the
// block freed, for a code without a block class. Throws what Initialize throws.
bool ReadAsItsBlock(CVsmMsg* block);

// A memory store holding the bytes, as a payload's commands take it.
std::unique_ptr<CPersistentMemoryBuffer> StoreOf(const std::string& bytes);

// A check that reads a received block as a Block and hands it to expect.
template <typename Block>
std::function<void(CVsmMsg*)> Reading(std::function<void(const Block&)> expect) {
    return [expect](CVsmMsg* received) {
        Block block;
        block.Initialize(received);
        expect(block);
    };
}
