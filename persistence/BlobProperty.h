#pragma once

#include "persistence/Property.h"
#include "persistence/PropertyCallbackTable.h"
#include "persistence/PropertyIds.h"

#include <string>

// A block of bytes. For the spilled ids (PROP_DATA, and in the control
// application also id 44) the bytes live only in a temporary ".vsm" file that
// the property owns; every other blob keeps them only in memory, in a block
// that is reused while new values fit its capacity.
//
// Payload: u32 size, then the bytes.
class CBlobProperty final : public CProperty {
public:
    using GetCallback = void (*)(CBlobProperty& property, CPersistent* owner, void* destination,
                                 int32_t* size);
    using SetCallback = bool (*)(CBlobProperty& property, CPersistent* owner, const void* data,
                                 int32_t size);

    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_BLOB;

    CBlobProperty();
    ~CBlobProperty() override;

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    // A blob kept in memory; a spilled id's record is left to DoLoad.
    bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion) override;
    static constexpr bool kLoadsFromBytes = true;
    void DoSave(CPersistentStore* store) override;

    // Copies the blob into the caller's buffer; *size is the buffer's size on
    // entry and the blob's size on return. A blob that holds neither a block
    // nor a spill file (never set, or read empty) fails with 0x8414010D.
    void GetBlob(CPersistent* owner, void* destination, int32_t* size) override;
    int32_t GetBlobSize() override { return m_size; }
    // Takes a copy of the bytes; always a change. An empty value for an id kept
    // in memory needs a block the blob already has, else 0x88140106.
    bool SetBlob(CPersistent* owner, const void* data, int32_t size) override;
#ifdef VSM_CONTROL_BUILD
    // Takes the store's whole content, from its first byte, and leaves its
    // position where it was.
    bool SetBlob(CPersistent* owner, CPersistentStore* source) override;
#endif
    const CId& GetClassId() const override;

    // The get and set callbacks of the spilled ids.
    static void OnGetCustomData(CBlobProperty& property, CPersistent* owner, void* destination,
                                int32_t* size);
    static bool OnSetCustomData(CBlobProperty& property, CPersistent* owner, const void* data,
                                int32_t size);

    static const CPropertyCallbackTable<GetCallback>& GetCallbacks();
    static const CPropertyCallbackTable<SetCallback>& SetCallbacks();
    // Whether a blob of this id keeps its bytes in a spill file.
    static bool IsSpilledId(int32_t id);

    // For inspection: the spill file (empty when none) and the memory block.
    const std::string& GetSpillPath() const {
        return m_blobFilePath;
    }
    const void* GetData() const {
        return m_data;
    }
    int32_t GetCapacity() const {
        return m_capacity;
    }

private:
    // Class bits: where m_data comes from. VsmAllocate's by default; read
    // values lie in the bag's arena block, which they go with, or come from
    // operator new.
    static constexpr unsigned kDataInArena = 1;
    static constexpr unsigned kDataFromNew = 2;

    // Makes sure there is a memory block of at least size bytes; false when it
    // cannot be had (always for a size of 0 without a block).
    bool Reserve(int32_t size);
    // A block of size bytes (above 0) for a value being read, which the read
    // fills whole; null when memory runs out.
    void* LoadBlock(uint32_t size);
    void FreeData();
    void DeleteSpillFile();
    // Writes the bytes to a new spill file and takes it in place of the old.
    void ReplaceSpillFile(const void* data, int32_t size, const char* context);

    void* m_data = nullptr;
    int32_t m_capacity = 0;
    int32_t m_size = 0;
    std::string m_blobFilePath;
};
