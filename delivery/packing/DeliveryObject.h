#pragma once

#include "delivery/packing/DeliveryScriptEntry.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/ZlibChunkCoder.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/InternalClassIds.h"
#include "persistence/Persistent.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPersistentFile;
class CPersistentStore;

namespace vsm::codec {
struct AudioFileFormat;
} // namespace vsm::codec

namespace vsm::delivery {
class ExtractOutput;
class RestoredFiles;
} // namespace vsm::delivery

// Property ids of a delivery object (besides PROP_LENGTH and PROP_OBJECT_ID).
enum : int32_t {
    PROP_DELIVERY_AUDIO_TYPE = 47,
    PROP_DELIVERY_PATH = 57,
    PROP_DELIVERY_CHANNELS = 59,
    PROP_DELIVERY_BITS = 60,
    PROP_DELIVERY_COMPRESSION = 61,
    PROP_DELIVERY_STORED_SIZE = 63,
    PROP_DELIVERY_DATA = 64,
    PROP_DELIVERY_IS_FOLDER = 66,
};

// Encodings of the stored data, four characters read big-endian.
enum DeliveryEncoding : int32_t {
    DELIVERY_ENCODING_QUIB = 0x51554942,
    DELIVERY_ENCODING_ZLIB = 0x5A4C4942,
    DELIVERY_ENCODING_NONE = 0x4E4F4E45,
};

// Where a received delivery is restored, besides the destination folder; one
// for all the objects of an unpack.
struct DeliveryExtractPlace {
    // The folder holding the downloaded data files, ending with "/".
    std::string dataFolder;
    // What earlier attempts at this delivery restored: only such a file, found
    // as it was left, is kept (a resumed unpack). Restores are added to it.
    // Null: nothing is kept, every object is restored.
    vsm::delivery::RestoredFiles* restored = nullptr;
    // Per folder and name, the number the next free-name search starts at.
    std::map<std::string, unsigned> nextNumbers;
    // The destination folder was made by this delivery: a single file may take
    // its place once it is empty.
    bool ownsDestination = false;
    // The folder the last file went into, by path, kept open for the files
    // after it: a folder's files arrive one after another, and opening the
    // folders again for each cost a walk of the path.
    std::string openFolderPath;
    vsm::platform::UniqueFd openFolder;
};

// Why a restore failed, in the user's words ("its data is damaged"), and
// whether receiving into another folder could help.
struct DeliveryExtractFailure {
    std::string reason;
    bool anotherFolderMayHelp = false;
};

// One file or folder of a delivery. Sending, it is made from a path on disk and
// carries the file's data, coded, inline (small files) or in a separate data
// file; receiving, it is read from the spool and restores the file under a
// destination folder. Only the properties travel; the members are the working
// state of the side that holds the object.
class CDeliveryObject : public CPersistent {
public:
    // Files below this size travel inside the spool.
    static constexpr uint32_t kInlineLimit = 131072;
    // The most a file or folder at a path of pathBytes adds to what its
    // delivery stores beyond the file's own bytes: its spool chunk (the
    // object's properties, its stored path, the entry of data that goes on
    // its own) and what coding a small file may add. A delivery announces
    // its files' bytes and these, so that a recipient's bound on what it
    // fetches takes every delivery a sender can make.
    static int64_t StoredOverheadOf(size_t pathBytes);
    static constexpr uint32_t kZlibInputChunk = vsm::delivery::ZlibChunkCoder::kInputChunk;
    static constexpr uint32_t kZlibOutputChunk = vsm::delivery::ZlibChunkCoder::kOutputChunk;

    CDeliveryObject(int32_t progressId, DeliveryWorkCallback callback);
    ~CDeliveryObject() override;

    // Sending: fills every property from the file or folder at path; root is
    // the chosen file or folder (path begins with it). 0 or a failure code (a
    // file of 4 GiB or more, an unreadable one, DELIVERY_CANCELLED).
    [[nodiscard]] int32_t SetFile(const std::string& path, const std::string& root);

    // Receiving: restores this file or folder under destination. 0 or a
    // failure code, DELIVERY_CANCELLED among them; a failure leaves no
    // partial file behind.
    [[nodiscard]] int32_t ExtractFile(const std::string& destination);
    // The place outlives the restores it serves.
    void SetExtractPlace(DeliveryExtractPlace* place) { m_place = place; }
    // The zlib coder the objects of one delivery share; it outlives their
    // coding. Without one, the object makes its own when it first needs it.
    void SetChunkCoder(vsm::delivery::ZlibChunkCoder* coder) { m_coder = coder; }
    // The callback its work reports to from now on: an object made on one
    // thread and handed to another reports there.
    void SetWorkCallback(DeliveryWorkCallback callback) { m_callback = callback; }
    const DeliveryExtractFailure& GetExtractFailure() const { return m_failure; }

    void FillScriptEntry(DeliveryScriptEntry& entry) const;

    // True when the file at path has data too large to travel inline; sets
    // *size (and, for such a file, *dataName to the digest text of the path).
    static bool GetLargeFileInfo(const std::string& path, uint32_t* size, std::string* dataName);
    static bool ShouldCompress(const std::string& path);
    static void SetCompressFilter(bool (*filter)(const std::string& path));

    bool IsRoot() const { return FindProperty(PROP_DELIVERY_PATH) == nullptr; }
    // Splits the stored relative path into its components (none for the
    // chosen item itself); false for a path that would leave the folder it
    // is restored into.
    bool GetStoredParts(std::vector<std::string>* parts) const;
    bool HasSafeName() const {
        std::vector<std::string> parts;
        return GetStoredParts(&parts);
    }
    // Why an object whose name is not safe is refused, in the user's words.
    static constexpr const char* kLeavesFolderText =
        "its name would place it outside the delivery's folder";
    bool HasExternalData() const { return FindProperty(PROP_DELIVERY_DATA) == nullptr; }

    CId GetClassId() override { return CLSID_DELIVERY_OBJECT; }

    // Working state the spool and the transactions read.
    const std::string& GetPath() const { return m_path; }
    const std::string& GetDigestText() const { return m_digestText; }
    // The name of the object's data file: the digest text without its first
    // five characters.
    std::string GetDataName() const;
    // Sending, once the data is whole on the media server: the label that
    // let a later attempt reuse or continue it goes.
    void RemoveLabel() const;
    uint32_t GetStoredSize() const { return m_storedSize; }
    // Sending, once stored: the data that travels on its own is, byte for
    // byte, what an earlier attempt of the delivery deliveryId made of the
    // same unchanged source and began to upload, so what the media server
    // holds of it may be continued. False when that cannot be told: the
    // source changed, the data was made afresh, or another delivery (or
    // none) began the server's copy.
    bool ContinuesEarlierData(uint64_t deliveryId);
    // Sending, as the upload of the data begins: the label records that the
    // delivery deliveryId began the server's copy.
    void BindLabel(uint64_t deliveryId);
    uint32_t GetSize() const { return m_size; }

    // The data file name for a digest text.
    static std::string DataNameOf(const std::string& digestText);
    // A send given up: the data coded from the source at path, whole or
    // unfinished, and its label leave the temporary folder.
    static void RemoveWorkOf(const std::string& path);

private:
    // What an encoder did: coded (VSM_OK), or gave up with a code. A failure
    // that ends the packing (cancellation, a data store that cannot be made
    // again) is not left to the next encoder.
    struct CodingResult {
        int32_t code = VSM_OK;
        bool endsPacking = false;
    };

    [[nodiscard]] int32_t SetFileFrom(const std::string& path, const std::string& root);
    [[nodiscard]] int32_t PackData(bool isInline);
    // Puts a coded data file in its place with its label: VSM_OK, or why it
    // could not be written whole (VSM_E_DISK_SPACE for a full disk), when
    // neither is left for a later attempt to take as whole.
    [[nodiscard]] int32_t CommitTempFile(int32_t encoding);
    // The restore's steps; the caller removes what a failure leaves, and
    // moves a single file restored beside its destination (inPlace false)
    // into that place.
    [[nodiscard]] int32_t Restore(const std::string& destination, DeliveryExtractPlace& place,
                                  bool& single, bool& inPlace,
                                  std::unique_ptr<vsm::delivery::ExtractOutput>& output,
                                  std::string& restoredPath);
    [[nodiscard]] int32_t ExtractDataFork(int32_t encoding, vsm::delivery::ExtractOutput& output);
    [[nodiscard]] int32_t WriteDataFork(int32_t encoding, vsm::delivery::ExtractOutput& output);
    bool TryReuseTempFile(const std::string& dataPath);
    // Records why the restore fails; returns the code.
    int32_t FailExtract(std::string reason, bool anotherFolderMayHelp,
                        int32_t code = VSM_E_UNKNOWN);

    // The encoders read the source from its start; null when it could not
    // be opened.
    CodingResult CompressData(CPersistentFile* source);
    CodingResult CompressAudio(CPersistentFile* source);
    [[nodiscard]] int32_t CompressDataChunks(CPersistentFile* source);
    [[nodiscard]] int32_t CompressAudioSound(CPersistentFile& source,
                                             const vsm::codec::AudioFileFormat& format,
                                             uint32_t soundSize);
    [[nodiscard]] int32_t DecompressData(CPersistentStore& out);
    [[nodiscard]] int32_t DecompressDataChunks(CPersistentStore& out);
    [[nodiscard]] int32_t DecompressAudio(CPersistentStore& out);
    [[nodiscard]] int32_t DecompressAudioSound(CPersistentStore& out);
    // An encoder failure: logs, empties the data store and gives the code back.
    CodingResult AbandonEncoding(int32_t code, bool zlib);
    [[nodiscard]] int32_t EmptyDataStore();
    // The shared coder, or one of the object's own made on first use.
    vsm::delivery::ZlibChunkCoder& ChunkCoder();
    // Hands work to the callback: VSM_OK, or the code that stops the work.
    [[nodiscard]] int32_t Report(int64_t amount, int32_t kind);

    std::string m_path;
    std::string m_tempDataPath;
    std::unique_ptr<CPersistentStore> m_extractSource;
    std::unique_ptr<CPersistentStore> m_dataStore;
    std::string m_digestText;
    uint32_t m_storedSize = 0;
    uint32_t m_size = 0;
    int32_t m_progressId;
    uint32_t m_zlibSaving = 0;
    uint32_t m_losslessSaving = 0;
    bool m_inTempFile = false;
    bool m_reused = false;
    // The source is as the label of an earlier attempt that sent it as it
    // is (beside the absent data file) recorded it.
    bool m_sourceAsLabelled = false;
    // The label names the delivery that began the server's copy.
    bool m_labelBound = false;
    uint64_t m_labelDelivery = 0;
    // The encoding a reused data file was made with (from the label beside it).
    int32_t m_reusedEncoding = 0;
    int32_t m_reusedAudio[3] = {0, 0, 0}; // type, channels, bits
    DeliveryWorkCallback m_callback;
    DeliveryExtractPlace* m_place = nullptr;
    DeliveryExtractFailure m_failure;
    vsm::delivery::ZlibChunkCoder* m_coder = nullptr;
    std::unique_ptr<vsm::delivery::ZlibChunkCoder> m_ownCoder;
};
