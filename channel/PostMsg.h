#pragma once

#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsg.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What a post names: the spool pair the library wrote, and its cache root.
struct CPostPaths {
    std::string changeSpool;
    std::string mediaSpool;
    std::string cacheRoot;
};

// MSG_POST (100) to the server communication, without payload:
//   0 code, 4 size (3088), 8 handler id, 12 payload flag (0),
//   16 change spool path [1024], 1040 media spool path [1024],
//   2064 cache root folder [1024]; each NUL-terminated.
// The struct only lays the block out: Write writes it and Read reads it.
struct CPostMsg : CVsmMsg {
    static constexpr int32_t kPathWidth = 1024;

    char changeSpoolPath[kPathWidth];
    char mediaSpoolPath[kPathWidth];
    char cacheRoot[kPathWidth];

    CPostMsg() = delete;

    // The block naming the three paths; nothing when a path does not fit
    // whole, since a cut path would name another file. Throws std::bad_alloc
    // when memory is refused.
    static std::optional<CCmdBlockWriter> Write(const CPostPaths& paths);
    // Takes a received block over, frees it, and reads what it names into
    // paths. Returns 0, or 0x88140102 with paths left empty when it is not a
    // post block or a path runs past its field.
    static int32_t Read(CVsmMsg* block, const char* context, CPostPaths& paths);
};

// A block that adds fields to CVsmMsg is not standard-layout, so offsetof is
// only conditionally supported; both compilers we build with give the real
// offsets, which is what these checks pin.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(CPostMsg) == 3088);
static_assert(offsetof(CPostMsg, changeSpoolPath) == 16);
static_assert(offsetof(CPostMsg, mediaSpoolPath) == 1040);
static_assert(offsetof(CPostMsg, cacheRoot) == 2064);

// MSG_PAUSE (105) to the server communication:
//   0 code, 4 size (20), 8 handler id, 12 payload flag (0),
//   16 one byte, 1 to pause and 0 to resume; 17 to 19 zero.
struct CPauseMsg : CVsmMsg {
    uint8_t pause;
    uint8_t reserved[3];

    CPauseMsg() = delete;

    // Throws std::bad_alloc when memory is refused.
    static CCmdBlockWriter Write(bool on);
    // Whether the block asks to pause, into pause, taking the block over;
    // refused as CPostMsg::Read refuses when it is not a pause block.
    static int32_t Read(CVsmMsg* block, const char* context, bool& pause);
};

static_assert(sizeof(CPauseMsg) == 20);
static_assert(offsetof(CPauseMsg, pause) == 16);
#pragma GCC diagnostic pop
