// Arbitrary bytes arriving as a block from the peer: the messenger checks them,
// rebuilds the block and hands it to a receiver, or drops it.
#include "channel/IMessenger.h"
#include "channel/MsgHandler.h"
#include "platform/window/Window.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CReceiver : public CMsgHandler {
public:
    explicit CReceiver(int32_t handler) : CMsgHandler(handler) {}
    // Reads every payload byte, as a receiver would, then frees the block.
    void OnMsg(CVsmMsg* block) {
        const auto* payload = static_cast<const unsigned char*>(block->GetPayload());
        unsigned sum = 0;
        for (int32_t i = 0; payload && i < block->GetPayloadSize(); ++i)
            sum += payload[i];
        if (block->size < 16 || (block->GetPayloadSize() > 0 && !payload))
            std::abort();
        CVsmMsg::Free(block);
        if (sum == 0xFFFFFFFF)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IMessenger* messenger = [] {
        IMessenger* made = IMessenger::CreateMessenger();
        static CReceiver receivers[] = {CReceiver(1), CReceiver(2)};
        for (auto& receiver : receivers)
            for (int32_t code : {100, 101, 200, 201})
                receiver.RegisterToRcv(code, MsgCallback(&receiver, &CReceiver::OnMsg));
        return made;
    }();
    vsm::platform::CopyData copy{0, static_cast<uint32_t>(size), data};
    vsm::platform::sendMessage(messenger->GetLocalWnd(), vsm::platform::WM_COPYDATA, 0,
                               reinterpret_cast<vsm::platform::LParam>(&copy));
    return 0;
}
