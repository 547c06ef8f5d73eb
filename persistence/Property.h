#pragma once

#include "persistence/Dynamic.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class CByteReader;
class CId;
class CPropertyArena;
class CPersistent;
class CPersistentFile;
class CPersistentStore;
class CVsmEditRate;
class CVsmMediaFormat;
class CVsmTimeSignature;
struct DataLocator;
struct Fade;
struct PlugInDescriptor;
struct RenderParameters;

// One typed value of a property bag, with its type code and property id.
//
// The packed word holds the type code in bits 0-7, the property's own flags in
// bits 8-11, the property id in bits 16-30 and the modified flag in bit 31. The
// word and the table pointer are all that every property carries, so that a
// value of 4-byte alignment takes the 4 bytes after the word (a number property
// is 16 bytes).
//
// Every accessor of every type is a virtual of this class; a class overrides
// the getter and setter of its own type, and the others refuse with a logic
// exception, so a bag can ask any property for any type without knowing its
// class.
class CProperty : public CDynamic {
public:
    ~CProperty() override;
    CProperty(const CProperty&) = delete;
    CProperty& operator=(const CProperty&) = delete;

    // Writes the whole record: type code, id, then the payload size and payload
    // of DoSave. Clears the modified flag.
    virtual void Save(CPersistentStore* store);
    // Reads the payload only: the record reader has consumed everything before.
    virtual void DoLoad(CPersistentStore* store, uint16_t propertyVersion) = 0;
    // Writes the payload size and the payload.
    virtual void DoSave(CPersistentStore* store) = 0;
    // Reads the payload from bytes in memory as DoLoad reads it from a store;
    // false, with the property as it was, when the bytes are too few or the
    // class has no such form (kLoadsFromBytes): DoLoad then reads the record.
    virtual bool LoadFromBytes(CByteReader& bytes, uint16_t propertyVersion);
    static constexpr bool kLoadsFromBytes = false;

    // Picks the constructor of a class that skips working out a default value
    // when a record is about to set the value.
    enum ToBeLoaded { kToBeLoaded };

    virtual bool GetBool(CPersistent* owner);
    virtual int8_t GetInt8(CPersistent* owner);
    virtual int16_t GetInt16(CPersistent* owner);
    virtual int32_t GetInt32(CPersistent* owner);
    virtual uint8_t GetUint8(CPersistent* owner);
    virtual uint16_t GetUint16(CPersistent* owner);
    virtual uint32_t GetUint32(CPersistent* owner);
    virtual std::string GetString(CPersistent* owner);
    virtual struct tm GetDateTime(CPersistent* owner);
    virtual CId GetVesmarId(CPersistent* owner);
    virtual CVsmEditRate GetEditRate(CPersistent* owner);
    virtual CVsmTimeSignature GetTimeSignature(CPersistent* owner);
    virtual Fade GetFade(CPersistent* owner);
    virtual PlugInDescriptor GetPlugInDesc(CPersistent* owner);
    virtual DataLocator GetDataLocator(CPersistent* owner);
    // The block getters hand out a new copy of the whole block (caller owns).
    virtual void GetRndrParams(CPersistent* owner, RenderParameters** out);
    virtual void GetMediaFormat(CPersistent* owner, CVsmMediaFormat** out);
    virtual void GetBlob(CPersistent* owner, void* destination, int32_t* size);
    virtual int32_t GetBlobSize();
#ifdef VSM_CONTROL_BUILD
    virtual bool SetPathname(CPersistent* owner, const std::string& path);
    virtual std::string GetPathname(CPersistent* owner);
#endif

    // Setters return true when the value changed.
    virtual bool SetBool(CPersistent* owner, bool value);
    virtual bool SetInt8(CPersistent* owner, int8_t value);
    virtual bool SetInt16(CPersistent* owner, int16_t value);
    virtual bool SetInt32(CPersistent* owner, int32_t value);
    virtual bool SetUint8(CPersistent* owner, uint8_t value);
    virtual bool SetUint16(CPersistent* owner, uint16_t value);
    virtual bool SetUint32(CPersistent* owner, uint32_t value);
    virtual bool SetString(CPersistent* owner, const std::string& value);
    virtual bool SetDateTime(CPersistent* owner, const struct tm& value);
    virtual bool SetVesmarId(CPersistent* owner, const CId& value);
    virtual bool SetEditRate(CPersistent* owner, const CVsmEditRate& value);
    virtual bool SetTimeSignature(CPersistent* owner, const CVsmTimeSignature& value);
    virtual bool SetFade(CPersistent* owner, const Fade& value);
    virtual bool SetPlugInDesc(CPersistent* owner, const PlugInDescriptor& value);
    virtual bool SetDataLocator(CPersistent* owner, const DataLocator& value);
    virtual bool SetRndrParams(CPersistent* owner, const RenderParameters* value);
    virtual bool SetMediaFormat(CPersistent* owner, const CVsmMediaFormat* value);
    virtual bool SetBlob(CPersistent* owner, const void* data, int32_t size);
#ifdef VSM_CONTROL_BUILD
    virtual bool SetBlob(CPersistent* owner, CPersistentStore* source);
    virtual CPersistentFile* OpenFile(bool detach);
    virtual int32_t SetFile(const std::string& path);
    virtual void WriteFile(CPersistentStore* source, int32_t size);
#endif

    virtual const CId& GetClassId() const = 0;

    uint16_t GetTypeCode() const {
        return static_cast<uint16_t>(m_word & kTypeMask);
    }
    int32_t GetId() const {
        return static_cast<int32_t>((m_word & kIdMask) >> kIdShift);
    }
    // Ids run from 1 to the most the word's 15 id bits hold; a record or a
    // setter with any other id is refused.
    static bool IsValidId(int64_t id) {
        return id >= kMinId && id <= kMaxId;
    }
    // Puts an id into the word; the caller has checked it with IsValidId.
    void SetId(int32_t id);

    bool IsModified() const {
        return (m_word & kModifiedBit) != 0;
    }
    void SetModified(bool modified);

    // True when DoLoad could not take the payload (its memory could not be had,
    // or the payload is not there); the record reader then refuses the property.
    bool HasLoadFailed() const {
        return (m_word & kLoadFailedBit) != 0;
    }

    // Writes the record with a property version field of 1 after the id, as
    // readers expect inside objects whose version is 2 or more.
    void SaveWithVersion(CPersistentStore* store);

    static constexpr int32_t kMinId = 1;
    static constexpr int32_t kMaxId = 0x7FFF;

protected:
    explicit CProperty(uint16_t typeCode);

    void MarkLoadFailed() {
        m_word |= kLoadFailedBit;
    }
    void ClearLoadFailed() {
        m_word &= ~kLoadFailedBit;
    }

    // Two bits a class keeps as it likes (how it holds its value), in the word
    // so that they take no room beside the value.
    unsigned GetClassBits() const {
        return (m_word & kClassBitsMask) >> kClassBitsShift;
    }
    void SetClassBits(unsigned bits) {
        m_word = (m_word & ~kClassBitsMask) | ((bits << kClassBitsShift) & kClassBitsMask);
    }

    // The refusals of an accessor of another type than the property's own.
    [[noreturn]] void ThrowUnimplementedGet() const;
    [[noreturn]] void ThrowUnimplementedSet() const;
    // The refusal of the file operations on any class but the file property.
    [[noreturn]] static void ThrowNoFileOperation();

private:
    static constexpr uint32_t kTypeMask = 0x000000FF;
    static constexpr uint32_t kLoadFailedBit = 0x00000100;
    static constexpr uint32_t kInArenaBit = 0x00000200;
    static constexpr uint32_t kClassBitsMask = 0x00000C00;
    static constexpr uint32_t kClassBitsShift = 10;
    static constexpr uint32_t kIdMask = 0x7FFF0000;
    static constexpr uint32_t kIdShift = 16;
    static constexpr uint32_t kModifiedBit = 0x80000000;

    void WriteHeader(CPersistentStore* store, bool withVersion);

    bool IsInArena() const {
        return (m_word & kInArenaBit) != 0;
    }
    void MarkInArena() {
        m_word |= kInArenaBit;
    }

    friend class CPropertyArena;
    friend struct CPropertyDeleter;

    uint32_t m_word;
};

// Deletes a property made on the heap; one made in its bag's arena
// (CPropertyArena::Make) is only destroyed, its bytes going with the arena's
// block. What may hold a property read from a stream holds it through this.
struct CPropertyDeleter {
    CPropertyDeleter() = default;
    template <class T> CPropertyDeleter(const std::default_delete<T>&) noexcept {}
    void operator()(CProperty* property) const noexcept {
        if (property->IsInArena())
            property->~CProperty();
        else
            delete property;
    }
};
using PropertyPtr = std::unique_ptr<CProperty, CPropertyDeleter>;
