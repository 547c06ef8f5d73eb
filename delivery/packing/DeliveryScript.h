#pragma once

#include "delivery/packing/DeliveryScriptEntry.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/SpoolDelivAdapter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeliveryObject;
class CSpoolFile;

// The two files of a delivery: the spool (one chunk per file or folder) and
// the script (sending: the catalogue of what was chosen; receiving: the data
// files still to fetch). Entries are marked once done, so an interrupted
// delivery resumes where it stopped. One thread at a time uses it.
class CDeliveryScript {
public:
    enum State : int32_t {
        STATE_WRITING_SPOOL = 0, // sending, the spool is being written
        STATE_RECEIVED = 1,      // receiving, spool only
        STATE_SENDING = 2,       // sending, spool closed, script in use
        STATE_RECEIVING = 3,     // receiving, script in use
    };

    // A new delivery: a new temporary spool and catalogue.
    CDeliveryScript();
    // A resumed send: the catalogue read back (its header checked), the spool
    // read back or, without spoolPath, a new one.
    CDeliveryScript(const char* spoolPath, const char* scriptPath);
    // A received spool, without a script yet.
    explicit CDeliveryScript(const char* spoolPath);
    ~CDeliveryScript();
    CDeliveryScript(const CDeliveryScript&) = delete;
    CDeliveryScript& operator=(const CDeliveryScript&) = delete;

    // Appends the object's chunk to the spool; only while writing the spool.
    int32_t WriteObject(CDeliveryObject* object);
    // Steps over one spool chunk; returns its bytes. Throws (no code) at a
    // record that is not a chunk.
    int32_t SkipObject();
    // Keeps the first n - 1 chunks: the next chunk written takes the n-th place.
    int32_t SkipToObject(int32_t n);

    int32_t ReadEntry(DeliveryScriptEntry& entry, int32_t& position);
    // Every entry of the script file, done or not, read through a handle of
    // its own (the script's position stays); false when one cannot be read.
    bool ListEntries(std::vector<DeliveryScriptEntry>& entries) const;
    // Appends a catalogue entry for the file or folder at path.
    int32_t WriteScriptEntry(const std::string& path);
    // The same with the size and kind the caller found: a readable file's
    // size, else 0.
    int32_t WriteScriptEntry(const std::string& path, uint32_t size,
                             uint8_t kind = DELIVERY_KIND_UNKNOWN);
    int32_t WriteMark(int32_t position, uint32_t zlibSaving, uint32_t losslessSaving,
                      uint32_t inlineBytes, uint32_t storedSize);
    void ResetEntry(int32_t position);
    // Writes out the catalogue a pack made, its header counting its entries:
    // VSM_OK, or why it is not whole on disk (VSM_E_DISK_SPACE for a full
    // disk).
    [[nodiscard]] int32_t FinishCatalogue();
    // After SwitchToScript: whether the spool was closed whole; VSM_OK, or
    // why not, as FinishCatalogue says it.
    [[nodiscard]] int32_t SpoolWriteFailure() const;

    // Builds the receiving script from the spool's embedded entries, unless a
    // script of an earlier attempt exists (its marks are kept). 0, or the
    // failure or the callback's code that stopped it.
    [[nodiscard]] int32_t Process(DeliveryWorkCallback callback);
    void SwitchToScript();
    void Rewind();
    bool KeepFiles();
    // Removes both files (a pack that was cancelled or superseded).
    void Discard();
    // A send given up for good: its spool and catalogue go, and with them
    // what its files were coded into in the temporary folder to go on from.
    static void RemoveSendFiles(const std::string& spoolPath, const std::string& scriptPath);

    int32_t GetEntryCount() const;
    // Whether a resumed send's files read as a spool and as a catalogue
    // of at least one entry.
    bool HasValidSpool() const;
    bool HasValidCatalogue() const;
    int32_t GetSpoolSize() const;
    int32_t GetSpoolPosition() const;
    void GetSpoolFilename(std::string& name) const;
    void GetScriptFilename(std::string& name) const;
    CSpoolDelivAdapter GetScriptAdapter();
    int64_t GetTotal() const { return m_total; }
    // What the objects of a packed catalogue add to the delivery's stored
    // bytes beyond their files' (CDeliveryObject::StoredOverheadOf).
    int64_t GetStoredOverhead() const { return m_storedOverhead; }
    int32_t GetState() const { return m_state; }

    // The receiving script's name: the spool's with ".vxss" for its extension.
    static std::string ScriptNameOf(const std::string& spoolName);

private:
    std::unique_ptr<CSpoolFile> m_spool;
    std::unique_ptr<CSpoolFile> m_script;
    int64_t m_total = 0;
    int64_t m_storedOverhead = 0;
    int32_t m_state = STATE_WRITING_SPOOL;
};
