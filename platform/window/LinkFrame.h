#pragma once

#include <cstdint>

namespace vsm::platform {

// The frames on a link socket, in the machine's byte order (both ends run on the
// same machine). A request is followed by dataSize bytes, then tailSize bytes:
// the two runs of a WM_COPYDATA.
struct LinkRequest {
    uint32_t magic;
    uint32_t kind;
    uint32_t window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
    uint64_t tag;
    uint64_t dataSize;
    uint64_t tailSize = 0;
};

struct LinkReply {
    uint32_t magic;
    uint32_t status;
    int64_t result;
};

constexpr uint32_t kLinkRequestMagic = 0x56534D71; // "VSMq"
constexpr uint32_t kLinkReplyMagic = 0x56534D72;   // "VSMr"
constexpr uint32_t kLinkSend = 1;
constexpr uint32_t kLinkPost = 2;
constexpr uint32_t kLinkDelivered = 0;
constexpr uint32_t kLinkNoWindow = 1;
// The most bytes one WM_COPYDATA may carry in both runs; a larger claim ends the
// connection.
constexpr uint64_t kLinkMaxData = uint64_t(1) << 30;

} // namespace vsm::platform
