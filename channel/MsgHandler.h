#pragma once

#include "channel/IMessenger.h"
#include "platform/Export.h"

#include <cstdint>
#include <utility>
#include <vector>

// Base of every receiver of message blocks: holds its handler id and registers
// its callbacks under it. When the receiver goes, the callbacks it registered
// are removed, so a block that arrives later is dropped rather than handed to
// freed memory.
class VSM_EXPORT CMsgHandler {
public:
    explicit CMsgHandler(int32_t handlerId) : m_handlerId(handlerId) {}
    virtual ~CMsgHandler();
    CMsgHandler(const CMsgHandler&) = delete;
    CMsgHandler& operator=(const CMsgHandler&) = delete;

    // 0x88040135 for handler id 0; else the messenger's answer (0, or 0x88040137
    // before the messenger exists).
    int32_t RegisterToRcv(int32_t code, MsgCallback callback);
    int32_t GetHandlerId() const { return m_handlerId; }

private:
    int32_t m_handlerId;
    std::vector<std::pair<int32_t, const void*>> m_registered;
};
