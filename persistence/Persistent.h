#pragma once

#include "persistence/ArenaAllocator.h"
#include "persistence/Dynamic.h"
#include "persistence/Property.h"
#include "persistence/PropertyArena.h"
#include "persistence/PropertyIds.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CId;
class CPersistentFile;
class CPersistentStore;
class CVsmEditRate;
class CVsmMediaFormat;
class CVsmTimeSignature;
struct DataLocator;
struct Fade;
struct PlugInDescriptor;
struct RenderParameters;

// The property bag every persistent object derives from: a class id, a 16-bit
// format version and at most one typed property per property id.
//
// Object stream (big-endian): the class id's four words, the version (16 bits),
// the property count (32 bits), then the property records in ascending id
// order. A record is the type code (16 bits), the id (32 bits), a property
// version (16 bits, only inside objects of version 2 or more), the payload size
// (32 bits) and the payload.
//
// The typed getters and setters are the only way values enter or leave the bag.
// They never throw: errors come back as result codes, a getter of an absent id
// gives PROP_NOT_FOUND, and a setter that finds no property of the id creates one
// (PROP_CREATED) exactly as if it had been read from a stream.
class CPersistent : public CDynamic {
public:
    // The bag in ascending id order; it owns its properties. Each property
    // holds its own id, so an entry is the pointer alone: a loaded object's
    // list takes half the room.
    using PropertyList = std::vector<PropertyPtr, CArenaAllocator<PropertyPtr>>;

    // Status values of the readers.
    static constexpr int32_t kStatusOk = 0;
    static constexpr int32_t kStatusWrongClass = 2;
    static constexpr int32_t kStatusBadRecord = 6;

    CPersistent();
    ~CPersistent() override;
    CPersistent(const CPersistent&) = delete;
    CPersistent& operator=(const CPersistent&) = delete;

    // Reads one object stream from the store's position and returns a new object
    // of the stream's class (caller owns), or null with a non-zero status.
    static CPersistent* CreateFromStore(CPersistentStore* store, int32_t* status);
    // Merges one object stream into an object of the same class: properties of
    // ids the stream lacks stay; the data locators keep their local path.
    static void LoadFromStore(CPersistent* object, CPersistentStore* store, int32_t* status);
    // Writes the object at the store's position; always 0.
    int32_t SaveToStore(CPersistentStore* store);

    // Typed getters (out-parameter first set to the not-found value where the
    // type has one).
    virtual int32_t GetBoolProperty(int32_t id, bool* value);
    virtual int32_t GetInt8Property(int32_t id, int8_t* value);
    virtual int32_t GetInt16Property(int32_t id, int16_t* value);
    virtual int32_t GetInt32Property(int32_t id, int32_t* value);
    virtual int32_t GetUint8Property(int32_t id, uint8_t* value);
    virtual int32_t GetUint16Property(int32_t id, uint16_t* value);
    virtual int32_t GetUint32Property(int32_t id, uint32_t* value);
    // Hands out a VsmAllocate copy that the caller frees with VsmDeallocate, also
    // after PROP_NOT_FOUND.
    virtual int32_t GetStringProperty(int32_t id, char** value);
#ifdef VSM_CONTROL_BUILD
    // The path in this machine's form, handed out as GetStringProperty does.
    virtual int32_t GetPathnameProperty(int32_t id, char** value);
#endif
    virtual int32_t GetDateTimeProperty(int32_t id, struct tm* value);
    virtual int32_t GetVesmarIdProperty(int32_t id, CId* value);
    virtual int32_t GetEditRateProperty(int32_t id, CVsmEditRate* value);
    virtual int32_t GetTimeSignatureProperty(int32_t id, CVsmTimeSignature* value);
    virtual int32_t GetFadeProperty(int32_t id, Fade* value);
    virtual int32_t GetPlugInDescProperty(int32_t id, PlugInDescriptor* value);
    virtual int32_t GetDataLocatorProperty(int32_t id, DataLocator* value);
    // The block getters hand out a new copy of the block (caller owns).
    virtual int32_t GetRndrParamsProperty(int32_t id, RenderParameters** value);
    virtual int32_t GetMediaFormatProperty(int32_t id, CVsmMediaFormat** value);
    virtual int32_t GetBlobProperty(int32_t id, void* destination, int32_t* size);
    virtual int32_t GetBlobSizeProperty(int32_t id, int32_t* size);

    // Typed setters: 0 unchanged, PROP_CHANGED, PROP_CREATED, or a failure code.
    virtual int32_t SetBoolProperty(int32_t id, bool value);
    virtual int32_t SetInt8Property(int32_t id, int8_t value);
    virtual int32_t SetInt16Property(int32_t id, int16_t value);
    virtual int32_t SetInt32Property(int32_t id, int32_t value);
    virtual int32_t SetUint8Property(int32_t id, uint8_t value);
    virtual int32_t SetUint16Property(int32_t id, uint16_t value);
    virtual int32_t SetUint32Property(int32_t id, uint32_t value);
    virtual int32_t SetStringProperty(int32_t id, const char* value);
#ifdef VSM_CONTROL_BUILD
    virtual int32_t SetPathnameProperty(int32_t id, const char* value);
#endif
    virtual int32_t SetDateTimeProperty(int32_t id, struct tm value);
    virtual int32_t SetVesmarIdProperty(int32_t id, const CId& value);
    virtual int32_t SetEditRateProperty(int32_t id, const CVsmEditRate& value);
    virtual int32_t SetTimeSignatureProperty(int32_t id, const CVsmTimeSignature& value);
#ifdef VSM_CONTROL_BUILD
    virtual int32_t SetFadeProperty(int32_t id, Fade value);
#endif
    virtual int32_t SetPlugInDescProperty(int32_t id, const PlugInDescriptor& value);
    virtual int32_t SetDataLocatorProperty(int32_t id, const DataLocator& value);
    virtual int32_t SetRndrParamsProperty(int32_t id, const RenderParameters* value);
    virtual int32_t SetMediaFormatProperty(int32_t id, const CVsmMediaFormat* value);
#ifdef VSM_CONTROL_BUILD
    // The store's whole content becomes the blob; its position stays.
    virtual int32_t SetBlobPropertyFromStore(int32_t id, CPersistentStore* source);
#else
    virtual int32_t SetFadeProperty(int32_t id, Fade value);
#endif
    virtual int32_t SetBlobProperty(int32_t id, const void* data, int32_t size);
#ifdef VSM_CONTROL_BUILD
    // 0 when the property existed, PROP_CREATED when it was made.
    virtual int32_t SetFileProperty(int32_t id, const std::string& path);
    // *file is set to a store on the backing file (caller owns), or null.
    virtual int32_t GetFileProperty(int32_t id, CPersistentFile** file, bool detach);
    virtual int32_t WriteFileProperty(int32_t id, CPersistentStore* source, int32_t size);
#endif

    // Hooks around loading and saving; nothing here.
    virtual void PreLoad();
    virtual void PostLoad();
    virtual void PreSave();
    virtual void PostSave();
    virtual uint16_t GetVersion();
    virtual void SetVersion(uint16_t version);
    virtual CId GetClassId() = 0;

    // The property of that id, or null.
    CProperty* FindProperty(int32_t id) const;
    // Bit i set when the bag holds a property of id first + i, for the ids
    // first to last (at most 32 of them): one walk for several lookups.
    uint32_t HeldIds(int32_t first, int32_t last) const;
    // Destroys the property of that id; false when the bag holds none.
    bool RemoveProperty(int32_t id);
    const PropertyList& GetProperties() const {
        return m_properties;
    }

protected:
    // True for an object CreateFromStore made to fill from a stream: its
    // class may leave out defaults that the stream would replace, and give in
    // PostLoad those the stream lacked.
    bool IsMadeForLoad() const {
        return m_madeForLoad;
    }

private:
    // Puts the property under its id, destroying one that held the id before.
    void InsertProperty(PropertyPtr property, bool keepLocatorPath);
    // Reads the version, the count and the records into this object.
    void ReadRecords(CPersistentStore* store, int32_t* status, bool merge);
    // Reads one record through the store's reads; false when reading ends.
    bool ReadRecordFromStore(CPersistentStore* store, int16_t objectVersion, CPropertyArena* arena,
                             bool merge, int32_t* status);

    template <class Setter, class Payload>
    int32_t SetOrCreate(int32_t id, int16_t typeCode, Setter&& set, Payload&& writePayload);
    template <class Getter> int32_t GetValue(int32_t id, Getter&& get);
    int32_t GetText(int32_t id, char** value, bool pathname);
    int32_t InsertCreated(int32_t id, PropertyPtr property);

    // Holds the properties CreateFromStore reads, and the list of a bag made
    // for a load; it outlives them.
    CPropertyArena m_arena;
    PropertyList m_properties;
    uint16_t m_version = 1;
    // Beside the version, so that the two share one word of the object.
    bool m_madeForLoad;
};
