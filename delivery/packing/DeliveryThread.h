#pragma once

#include "delivery/packing/DeliveryWork.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeliveryObject;
class CDeliveryScript;
class IDeliveryServices;
struct DeliveryExtractPlace;

namespace vsm::delivery {
class RestoredFiles;
} // namespace vsm::delivery

// The delivery's worker: packs the chosen file or folder into a new
// delivery's catalogue, processes a received spool into its receiving script,
// or unpacks a received spool into the download folder. Results go to the
// delivery services (IDeliveryServices); every exception ends here and its
// code is reported to the worker control.
class CDeliveryThread {
public:
    CDeliveryThread(int32_t progressId, DeliveryWorkCallback callback);
    virtual ~CDeliveryThread();
    CDeliveryThread(const CDeliveryThread&) = delete;
    CDeliveryThread& operator=(const CDeliveryThread&) = delete;

    // The thread function; its argument is a DeliveryThreadStart it frees.
    static uint32_t EntryProc(void* start);
    // The worker object of the calling thread, or null.
    static CDeliveryThread* GetRunning();

    // The worker start of the job being run; 0 outside one.
    uint64_t Generation() const { return m_generation; }

    // Fills a new catalogue with path (a file) or everything below it (a
    // folder), then hands it over unless the pack was cancelled or a later
    // one was started meanwhile (the catalogue is then discarded).
    // 0 or the code that ended the pack (DELIVERY_CANCELLED among them).
    [[nodiscard]] int32_t ProcessPack(const std::string& path, uint64_t generation);
    // 0 or the code that ended the script's building.
    [[nodiscard]] int32_t ProcessScript(const std::string& spoolPath);
    int32_t ProcessUnpack(const std::string& scriptPath, const std::string& spoolPath);

    // One catalogue entry; refuses files of 4 GiB or more and files that
    // cannot be read, naming them. 0 or the failure.
    [[nodiscard]] int32_t AddFile(const std::string& path, int64_t& total);
    // Every entry below the folder, a folder's own entry before its contents,
    // in name order; symbolic links are neither followed nor listed.
    [[nodiscard]] int32_t AddFolder(const std::string& folder, int64_t& total);

private:
    // The unpack's steps; 0 or the code that ended it, its text in failure.
    [[nodiscard]] int32_t Unpack(const std::string& scriptPath, const std::string& spoolPath,
                                 IDeliveryServices* services, std::vector<std::string>& skipped,
                                 std::string& failure);
    // Restores one object of an unpack; a failure (other than an object this
    // platform cannot restore, which is skipped) is returned, its text in
    // failure.
    // Moves the folder holding the spool, script and restore record out of
    // the way of the single file that takes its place, unless it holds
    // anything else; otherwise they are removed, as nothing can be kept.
    void MoveWorkFilesAside(const std::string& destination, const std::string& scriptPath,
                            const std::string& spoolPath, DeliveryExtractPlace& place,
                            vsm::delivery::RestoredFiles& restored);
    [[nodiscard]] int32_t Extract(CDeliveryObject& object, const std::string& destination,
                                  std::vector<std::string>& skipped, std::string& failure);
    // Cancelled, or a later job was started.
    bool PackStopped() const;
    // The catalogue could not be written (code): the pack fails, saying so.
    int32_t CatalogueNotWritten(int32_t code);

    int32_t m_progressId;
    uint64_t m_generation = 0;
    // The chosen file or folder of a pack, and why the pack was refused.
    std::string m_root;
    std::string m_refusal;
    // The refusal is this machine's (its work folder cannot take the
    // catalogue), not the source's.
    bool m_packFailed = false;
    // Entries written by this pack.
    int32_t m_entries = 0;
    // Bytes of the files packed so far that travel inside the spool.
    int64_t m_inlineBytes = 0;
    bool m_ownsScript = false;
    std::unique_ptr<CDeliveryScript> m_script;
    DeliveryWorkCallback m_callback;
};
