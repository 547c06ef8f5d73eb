#pragma once

#include "delivery/packing/IDeliveryServices.h"
#include "delivery/state/DeliveryKeys.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CDeliveryScript;
class IServerCommunication;

// What the server said about a delivery, taken from its session description
// while the description is still the caller's.
struct DeliveryDescription {
    int32_t sessionId = 0;
    int64_t totalSize = 0;
    std::string name;
    std::string sender;
    // The custom information as a text, cut at its first NUL.
    std::string message;
};

// Carries a delivery between its steps: holds the send's script from the end
// of packing to the upload, answers the server's description of a delivery
// (sending: the upload starts; receiving: the delivery's identity is checked,
// its folder chosen and made, the download starts), continues a download step
// by step, unpacks, finishes a sent delivery and reports the end. Results of
// the worker thread are brought to the user-interface thread first, where
// every other operation runs.
class CDeliveryServices final : public IDeliveryServices {
public:
    CDeliveryServices();
    ~CDeliveryServices() override;
    CDeliveryServices(const CDeliveryServices&) = delete;
    CDeliveryServices& operator=(const CDeliveryServices&) = delete;

    static CDeliveryServices* GetInstance();

    // Cancels the worker and the running upload.
    void CancelPost();
    // The recipients stay the controller's.
    void SetFinishParams(int64_t size, DeliveryRecipientMap* recipients, bool includeKey);
    const DeliveryDescription* GetDeliveryInfo() const { return m_info.get(); }

    void OnServerDeliveryReply(const DeliveryDescription& description);
    void OnPostComplete(int32_t code);
    void OnSpoolDownloaded(const std::string& spoolPath);
    // The key text the server reported when the delivery's session was joined.
    void SetServerKeyText(const std::string& text) { m_serverKeyText = text; }

    // IDeliveryServices: the worker thread's results.
    void OnPackComplete(std::unique_ptr<CDeliveryScript> script, int64_t total,
                        uint64_t generation) override;
    void OnPackingFile(const std::string& name, uint64_t generation) override;
    void OnPackRefused(const std::string& text, uint64_t generation) override;
    void OnPackFailed(const std::string& text, uint64_t generation) override;
    void OnPackingLeftOut(const std::string& path, uint64_t generation) override;
    void OnScriptProcessed(std::unique_ptr<CDeliveryScript> script) override;
    int32_t OnUnpackComplete(int32_t result, const std::vector<std::string>& skipped,
                             const std::string& failure) override;
    // Ends the receive as a failed unpack does.
    void OnScriptFailed(int32_t result, const std::string& failure) override;
    int64_t GetAnnouncedSize() override { return m_size; }
    bool OwnsDownloadFolder() override { return true; }

    // Finds or makes the folder of the delivery being received under the
    // status record's location. Throws the system error as an int32_t.
    [[nodiscard]] int32_t CreateDownloadFolder();
    std::string GetDownloadSpoolName() const { return m_downloadSpoolPath; }
    // The files the last unpack that passed left out (this system cannot
    // restore them), for its receipt to name.
    const std::vector<std::string>& GetNotRestored() const { return m_notRestored; }

    // The send's script files, for the state file.
    void GetScriptFiles(std::string& spoolPath, std::string& scriptPath) const;
    // Removes the held script's files: a send that ends before its state was
    // saved, or a resumed one whose delivery is over, can never go on from them.
    void DiscardScript();
    // Lets go of the held script and leaves its files: the state file still
    // names them for a later resume.
    void ReleaseScript();
    // A resumed send's script, read back from its files. Empty, or why they
    // cannot carry the send on (the files are then left as they were).
    // Its files stay while the state file names them.
    std::string RestoreScript(const std::string& spoolPath, const std::string& scriptPath);

    // The facade's create request for this delivery.
    void CreateDelivery(IServerCommunication& communication, int64_t size, int32_t cost,
                        int32_t recipients, const std::string& message);

private:
    void TakePackedScript(std::unique_ptr<CDeliveryScript> script, int64_t total);
    void ContinueDownload(std::unique_ptr<CDeliveryScript> script);
    void EndUnpack(int32_t result, const std::string& failure,
                   std::vector<std::string> notRestored = {});
    // On the user-interface thread: the latest name the pack reported.
    void ShowPackingFile();

    std::unique_ptr<CDeliveryScript> m_script;
    std::string m_downloadSpoolPath;
    std::string m_serverKeyText;
    std::unique_ptr<DeliveryDescription> m_info;
    std::string m_downloadedSpoolPath;
    // The receive's folder, held until the next receive makes its own.
    vsm::platform::UniqueFd m_folderHold;
    std::vector<std::string> m_notRestored;
    DeliveryRecipientMap* m_recipients = nullptr;
    int64_t m_size = 0;
    bool m_includeKey = false;
    // What the worker last reported packing, until the user-interface thread
    // takes it.
    std::mutex m_packingMutex;
    std::string m_packingName;
    uint64_t m_packingGeneration = 0;
    bool m_packingPosted = false;
};
