#include "persistence/PropertyRegistry.h"

#include "foundation/Factory.h"
#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/BlobProperty.h"
#include "persistence/ByteReader.h"
#include "persistence/DataLocatorProperty.h"
#include "persistence/DateTimeProperty.h"
#include "persistence/EditRateProperty.h"
#include "persistence/FadeProperty.h"
#include "persistence/FileProperty.h"
#include "persistence/MediaFormatProperty.h"
#include "persistence/PathnameProperty.h"
#include "persistence/PlugInDescProperty.h"
#include "persistence/PropertyArena.h"
#include "persistence/RndrParamsProperty.h"
#include "persistence/ScalarProperties.h"
#include "persistence/StringProperty.h"
#include "persistence/TimeSignatureProperty.h"
#include "persistence/VesmarIdProperty.h"

#include <array>
#include <memory>
#include <new>
#include <vector>

namespace {

// Class ids of this build's type codes; index 0 is unused.
const std::array<const CId*, PROPERTY_TYPE_LAST + 1> kClassIds = {
    &CId::s_uninitializedId,        &CLSID_BOOL_PROPERTY,         &CLSID_INT8_PROPERTY,
    &CLSID_INT16_PROPERTY,          &CLSID_INT32_PROPERTY,        &CLSID_UINT8_PROPERTY,
    &CLSID_UINT16_PROPERTY,         &CLSID_UINT32_PROPERTY,       &CLSID_STRING_PROPERTY,
    &CLSID_DATE_TIME_PROPERTY,      &CLSID_VESMAR_ID_PROPERTY,    &CLSID_EDIT_RATE_PROPERTY,
    &CLSID_TIME_SIGNATURE_PROPERTY, &CLSID_PLUGIN_DESC_PROPERTY,  &CLSID_DATA_LOCATOR_PROPERTY,
    &CLSID_RNDR_PARAMS_PROPERTY,    &CLSID_MEDIA_FORMAT_PROPERTY, &CLSID_BLOB_PROPERTY,
    &CLSID_FADE_PROPERTY,
#ifdef VSM_CONTROL_BUILD
    &CLSID_PATHNAME_PROPERTY,       &CLSID_FILE_PROPERTY,
#endif
};

// The factories of this build's property classes, registered in the list of
// internal objects for as long as the process runs. The record reader asks the
// factory of the record's type code directly: a walk over the whole list, under
// its lock, for every property of every object would cost a fifth of the load
// time, and only these factories make property classes.
class CPropertyFactories {
public:
    CPropertyFactories() {
        Add<CBoolProperty>();
        Add<CInt8Property>();
        Add<CInt16Property>();
        Add<CInt32Property>();
        Add<CUint8Property>();
        Add<CUint16Property>();
        Add<CUint32Property>();
        Add<CStringProperty>();
        Add<CDateTimeProperty>();
        Add<CVesmarIdProperty>();
        Add<CEditRateProperty>();
        Add<CTimeSignatureProperty>();
        Add<CPlugInDescProperty>();
        Add<CDataLocatorProperty>();
        Add<CRndrParamsProperty>();
        Add<CMediaFormatProperty>();
        Add<CBlobProperty>();
        Add<CFadeProperty>();
#ifdef VSM_CONTROL_BUILD
        Add<CPathnameProperty>();
        Add<CFileProperty>();
#endif
    }

    // Whether the type's class reads itself from bytes in memory.
    bool LoadsFromBytes(int16_t typeCode) const {
        return m_makers[typeCode].loadsFromBytes;
    }

    // A new property of the type, in the arena when it has the room; null
    // when memory runs out.
    CProperty* Create(int16_t typeCode, CPropertyArena* arena) const {
        const Maker& maker = m_makers[typeCode];
        if (!maker.factory)
            return nullptr;
        try {
            if (arena) {
                if (CProperty* made = maker.makeIn(*arena))
                    return made;
            }
            return maker.make(*maker.factory, *kClassIds[typeCode]);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }

private:
    struct Maker {
        CAbstractFactory* factory = nullptr;
        CProperty* (*make)(CAbstractFactory& factory, const CId& classId) = nullptr;
        CProperty* (*makeIn)(CPropertyArena& arena) = nullptr;
        bool loadsFromBytes = false;
    };

    template <class T> void Add() {
        static_assert(alignof(T) <= CPropertyArena::kAlignment);
        auto factory = std::make_unique<CFactory<T>>(*kClassIds[T::kTypeCode]);
        // The factory of T makes nothing but a T.
        m_makers[T::kTypeCode] = {factory.get(),
                                  [](CAbstractFactory& f, const CId& classId) {
                                      return static_cast<CProperty*>(
                                          static_cast<T*>(f.CreateObject(classId)));
                                  },
                                  [](CPropertyArena& arena) -> CProperty* {
                                      // Made only to read a record, which sets the value.
                                      if constexpr (requires { T(CProperty::kToBeLoaded); })
                                          return arena.Make<T>(CProperty::kToBeLoaded);
                                      else
                                          return arena.Make<T>();
                                  },
                                  T::kLoadsFromBytes};
        m_factories.push_back(std::move(factory));
    }

    std::array<Maker, PROPERTY_TYPE_LAST + 1> m_makers{};
    std::vector<std::unique_ptr<CAbstractFactory>> m_factories;
};

const CPropertyFactories& Factories() {
    static const CPropertyFactories factories;
    return factories;
}

// ReadPropertyFromBytes, leaving the reader wherever it stopped.
CProperty* ReadRecordBytes(CByteReader& bytes, int16_t objectVersion, CPropertyArena* arena) {
    uint16_t typeCode = 0;
    int32_t id = 0;
    uint16_t propertyVersion = 1;
    uint32_t size = 0;
    if (!bytes.Read(typeCode) || !bytes.Read(id) ||
        (objectVersion > 1 && !bytes.Read(propertyVersion)) || !bytes.Read(size))
        return nullptr;
    const auto code = static_cast<int16_t>(typeCode);
    const CPropertyFactories& factories = Factories();
    if (code < PROPERTY_TYPE_BOOL || code > PROPERTY_TYPE_LAST || !factories.LoadsFromBytes(code) ||
        !CProperty::IsValidId(id))
        return nullptr;
    PropertyPtr property(factories.Create(code, arena));
    if (!property)
        return nullptr;
    property->SetId(id);
    const size_t payload = bytes.GetPosition();
    if (!property->LoadFromBytes(bytes, propertyVersion) || property->HasLoadFailed())
        return nullptr;
    // The declared size is a lower bound of what is skipped, as in the store's
    // reader.
    const size_t consumed = bytes.GetPosition() - payload;
    if (consumed < size && !bytes.Take(size - consumed))
        return nullptr;
    return property.release();
}

// Moves past n bytes when they are there; false otherwise.
bool SkipBytes(CPersistentStore* store, uint32_t n) {
    if (n == 0)
        return true;
    if (!store->CheckRemaining(n))
        return false;
    return store->SetPosition(store->GetPosition() + static_cast<int32_t>(n)) == 0;
}

} // namespace

void RegisterPropertyTypes() {
    Factories();
}

bool IsKnownPropertyType(int16_t typeCode) {
    RegisterPropertyTypes();
    return typeCode >= PROPERTY_TYPE_BOOL && typeCode <= PROPERTY_TYPE_LAST;
}

const CId& GetPropertyClassId(int16_t typeCode) {
    if (typeCode < PROPERTY_TYPE_BOOL || typeCode > PROPERTY_TYPE_LAST)
        return CId::s_uninitializedId;
    return *kClassIds[typeCode];
}

CProperty* CreatePropertyFromStore(CPersistentStore* store, int16_t typeCode, int16_t objectVersion,
                                   CPropertyArena* arena) {
    if (!store || !IsKnownPropertyType(typeCode))
        return nullptr;
    PropertyPtr holder(Factories().Create(typeCode, arena));
    CProperty* property = holder.get();
    if (!property)
        return nullptr;

    int32_t id = 0;
    uint16_t propertyVersion = 1;
    uint32_t size = 0;
    *store >> id;
    if (objectVersion > 1)
        *store >> propertyVersion;
    *store >> size;
    if (store->IsFailed())
        return nullptr;
    // Id 0 names nothing, and an id beyond the word's id bits would run into
    // the modified flag.
    if (!CProperty::IsValidId(id)) {
        SkipBytes(store, size);
        return nullptr;
    }
    property->SetId(id);

    const int32_t start = store->GetPosition();
    property->DoLoad(store, propertyVersion);
    if (store->IsFailed())
        return nullptr;
    // The declared size is a lower bound of what is skipped, never a limit on
    // what the payload reads.
    const int64_t consumed = static_cast<int64_t>(store->GetPosition()) - start;
    if (consumed < static_cast<int64_t>(size) &&
        !SkipBytes(store, static_cast<uint32_t>(size - consumed)))
        return nullptr;
    if (property->HasLoadFailed())
        return nullptr;
    return holder.release();
}

CProperty* ReadPropertyFromBytes(CByteReader& bytes, int16_t objectVersion, CPropertyArena* arena) {
    const size_t start = bytes.GetPosition();
    CProperty* property = ReadRecordBytes(bytes, objectVersion, arena);
    if (!property)
        bytes.SetPosition(start);
    return property;
}
