// Arbitrary bytes as a delivery file: as the program's own state file and as a
// ticket handed over from elsewhere, through the opener that decides between
// resuming and receiving, and straight into the record readers and the
// recipient scanner. Every read must stay inside the bytes; a record that is
// accepted must write back to the same bytes.
#include "delivery/state/DeliveryFileOpener.h"
#include "delivery/state/RecipientScanner.h"
#include "delivery/state/StateFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace {

class AnsweringHost : public IDeliveryResumeHost {
public:
    ResumeChoice ConfirmResume() override {
        return answer ? ResumeChoice::Resume : ResumeChoice::Abandon;
    }
    void ShowMessage(const std::string&, const std::string&) override {}
    void ShowLoginDialog(int32_t) override {}
    void ShowConnecting() override {}
    void ReceiveByKey(const DeliveryReceiveStart& start) override {
        // Only the state file may name a folder; a key is always whole.
        if ((!start.resuming && !start.downloadFolder.empty()) ||
            start.key.size() != kDeliveryKeyLength)
            std::abort();
    }
    void ResumeSend(const DeliverySendState& state) override {
        DeliverySendState again;
        if (!DecodeSendState(EncodeSendState(state), again) || !(again == state))
            std::abort();
    }
    void ShowTicketUnusable(const std::string&) override {}
    void StartWithoutStateFile() override {}
    bool HoldDeliveryLock() override { return true; }
    void KeepForLater(const std::string&) override {}

    bool answer = false;
};

// A new file each time: truncating one that holds data makes the file system
// flush it, which would slow every run down to the disk's pace.
void WriteFile(const std::string& path, std::string_view bytes) {
    std::remove(path.c_str());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string ticketPath = GetStateFilePath() + ".ticket";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    DeliverySendState send;
    if (DecodeSendState(bytes, send) && EncodeSendState(send) != bytes) {
        // Only a password left in an old record may differ.
        DeliverySendState again;
        if (!DecodeSendState(EncodeSendState(send), again) || !(again == send))
            std::abort();
    }
    DeliveryReceiveState receive;
    if (DecodeReceiveState(bytes, receive) && EncodeReceiveState(receive) != bytes)
        std::abort();

    DeliveryRecipientMap recipients;
    CRecipientScanner scanner(bytes.data(), static_cast<int32_t>(size), &recipients, 2);
    const int32_t count = scanner.Run();
    if (count < 0 || recipients.size() > 2 || recipients.size() > static_cast<size_t>(count))
        std::abort();

    AnsweringHost host;
    host.answer = size > 0 && (data[0] & 1);
    CDeliveryFileOpener opener(host);
    WriteFile(GetStateFilePath(), bytes);
    opener.OpenDeliveryFile(GetStateFilePath());
    WriteFile(ticketPath, bytes);
    opener.OpenDeliveryFile(ticketPath);
    return 0;
}
