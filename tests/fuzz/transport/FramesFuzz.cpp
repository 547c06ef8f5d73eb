// Feeds arbitrary bytes, cut into reads at points the input chooses, to the
// message manager's reassembly, and reads every stream message that comes out
// with the body readers in an order the body chooses. A message that parsed
// must build the same frame again after a second decoding. Whatever the bytes,
// nothing may read past them or allocate for a length that did not arrive.
#include "transport/FrameAssembler.h"
#include "transport/IListener.h"
#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

std::string Frame(const CMessage& message) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    Check(message.BuildFrame(frame));
    return std::string(static_cast<const char*>(frame.GetBuffer()), frame.GetSize());
}

// Decodes one whole frame again; null when it does not come out whole.
std::unique_ptr<CStreamMessage> Decode(const std::string& frame) {
    CFrameAssembler assembler;
    const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
    uint32_t count = static_cast<uint32_t>(frame.size());
    if (assembler.Next(data, count) != CFrameAssembler::Step::Complete || count != 0)
        return nullptr;
    return std::unique_ptr<CStreamMessage>(
        dynamic_cast<CStreamMessage*>(assembler.TakeMessage().release()));
}

void ReadBody(CStreamMessage& message) {
    const int32_t size = message.GetBodySize();
    for (int step = 0; step < 32; ++step) {
        try {
            switch (message.ReadBodyByte() % 8) {
            case 0:
                Check(message.ReadBodyString().size() <= static_cast<size_t>(size));
                break;
            case 1:
                message.ReadBodyTime();
                break;
            case 2:
                message.ReadBodyInt64();
                break;
            case 3:
                message.ReadBodyInt16();
                break;
            case 4: {
                char bytes[64];
                Check(message.ReadBodyBytes(bytes, sizeof bytes) <= sizeof bytes);
                break;
            }
            case 5: {
                CPersistentMemoryBuffer store(64);
                const uint32_t copied = message.ReadBodyToStore(&store, message.ReadBodyByte());
                Check(store.GetSize() == static_cast<int32_t>(copied));
                break;
            }
            case 6:
                message.ReadBodyBool();
                break;
            default:
                message.ReadBodyInt32();
                break;
            }
        } catch (const StreamUnderflow&) {
            return;
        }
    }
}

class ReadingListener : public IListener {
public:
    void OnMessage(CMessage* message) override {
        auto* stream = dynamic_cast<CStreamMessage*>(message);
        Check(stream != nullptr);
        const std::string frame = Frame(*stream);
        auto again = Decode(frame);
        Check(again != nullptr);
        Check(Frame(*again) == frame);
        for (const char* name : {"MsgType", "ChatText", "Success", "TxnNumber"}) {
            stream->GetInt32Property(name);
            stream->GetStringProperty(name);
            stream->GetBoolProperty(name);
        }
        ReadBody(*stream);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CMessageManager* manager = [] {
        auto* made = new CMessageManager();
        made->SetFrameLengthLimit(1 << 20);
        return made;
    }();
    static ReadingListener listener;
    static bool subscribed = [] {
        // Without a link the table changes and the request goes nowhere.
        for (const char* destination : {"t", "q", "t_com_vesmar_session_chat_public", ""})
            manager->AddConsumers({{destination, &listener, ""}});
        return true;
    }();
    (void)subscribed;

    if (size < 2)
        return 0;
    // The first two bytes choose the read size; the rest is the stream.
    const uint32_t piece = 1 + (uint32_t(data[0]) << 8 | data[1]) % 4096;
    data += 2;
    size -= 2;
    while (size > 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(piece, size));
        if (!manager->OnReceive(data, n))
            break;
        data += n;
        size -= n;
    }
    // Starts the next input on a fresh stream.
    manager->Disconnect();
    return 0;
}
