// Typed access to the bag's properties by id.
#include "persistence/Persistent.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Factory.h"
#include "foundation/Id.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmException.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmTimeSignature.h"
#include "persistence/BlobProperty.h"
#include "persistence/DataLocator.h"
#include "persistence/DateTimeProperty.h"
#include "persistence/FadeProperty.h"
#include "persistence/FileProperty.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/Property.h"
#include "persistence/PropertyErrors.h"
#include "persistence/PropertyRegistry.h"

#include <cstring>
#include <memory>

namespace {

// Creation records are built in a memory store that grows in steps of this
// many bytes: the usual small property is created with one small block, which
// the allocator serves from its caches, and a long payload grows it once.
constexpr int32_t kCreationRecordIncrement = 256;

// A new text for the caller: the bytes and a terminating NUL, or null when the
// memory cannot be had.
char* CopyText(const std::string& text) {
    // An empty text still takes one byte, its NUL, so the caller gets a buffer to free for it too.
    auto* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(text.size() + 1)));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Four zero words, in the layout SaveToStore uses for a class id; new id and plug-in properties
// start from it.
void WriteNullId(CPersistentStore& store) {
    store << uint32_t{0} << uint32_t{0} << uint32_t{0} << uint32_t{0};
}

} // namespace

// Runs one typed getter on the property of the id and turns its outcome into a result code. Where
// a lambda assigns a returned value, a throw comes before the assignment, so the out-parameter
// keeps what the public getter put there first. The property's type is not compared here: get is
// called on whatever holds the id.
template <class Getter> int32_t CPersistent::GetValue(int32_t id, Getter&& get) {
    CProperty* property = FindProperty(id);
    if (!property)
        return PROP_NOT_FOUND;
    try {
        get(*property);
        return VSM_OK;
    } catch (const CVsmException& exception) {
        return exception.GetVsmErrorType();
    }
}

// Sets the value on the property of the id, or makes one when the bag has none. set returns
// whether the value changed; writePayload writes just enough for the type to load, as set then
// runs on the new property to give it the real value. The type code counts only for creation: an
// existing property keeps its type, and its own setter decides what to do with the value. The bag
// gains nothing until the property has been made and set.
template <class Setter, class Payload>
int32_t CPersistent::SetOrCreate(int32_t id, int16_t typeCode, Setter&& set,
                                 Payload&& writePayload) {
    if (CProperty* property = FindProperty(id)) {
        try {
            return set(*property) ? PROP_CHANGED : VSM_OK;
        } catch (const CVsmException& exception) {
            return exception.GetVsmErrorType();
        }
    }
    if (!CProperty::IsValidId(id))
        return vsm::propertyerror::kArgument;

    // A created property is made through the record reader, exactly like one
    // read from a stream: the id, a payload size of 0, then a payload that the
    // type reads. The record carries no property version, whatever the bag's.
    CPersistentMemoryBuffer record(kCreationRecordIncrement);
    // The type code is left out because CreatePropertyFromStore takes it as an argument and reads
    // on from the id, just as ReadRecordFromStore calls it after reading the code.
    record << id << uint32_t{0};
    writePayload(record);
    if (record.IsFailed())
        return vsm::propertyerror::kNoMemory;
    // Writing left the position at the end; the reader has to start at the id.
    record.ResetPosition();
    // Object version 1 tells the reader that no property version follows the id. With a higher one
    // it would take the first two bytes of the payload size for it.
    PropertyPtr created(CreatePropertyFromStore(&record, typeCode, 1));
    if (!created)
        return vsm::propertyerror::kNoMemory;
    set(*created);
    // The result of set is dropped: setting false on a missing bool id changes nothing in the new
    // property, which starts as false, yet the caller gets PROP_CREATED.
    return InsertCreated(id, std::move(created));
}

// The id goes in before InsertProperty, which finds the place by the property's own id; a wrong
// one would break the ascending order that FindProperty's binary search needs. The callers come
// here only when the id is absent, so there is no locator path to keep, hence false.
int32_t CPersistent::InsertCreated(int32_t id, PropertyPtr property) {
    property->SetId(id);
    InsertProperty(std::move(property), false);
    return PROP_CREATED;
}

// Getters.

int32_t CPersistent::GetBoolProperty(int32_t id, bool* value) {
    *value = false;
    // The value is preset, so an absent id and a throwing getter both leave it defined. That write
    // comes before any check, so value must not be null. The number getters below follow the same
    // pattern.
    return GetValue(id, [&](CProperty& p) { *value = p.GetBool(this); });
}

int32_t CPersistent::GetInt8Property(int32_t id, int8_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetInt8(this); });
}

int32_t CPersistent::GetInt16Property(int32_t id, int16_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetInt16(this); });
}

int32_t CPersistent::GetInt32Property(int32_t id, int32_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetInt32(this); });
}

int32_t CPersistent::GetUint8Property(int32_t id, uint8_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetUint8(this); });
}

int32_t CPersistent::GetUint16Property(int32_t id, uint16_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetUint16(this); });
}

int32_t CPersistent::GetUint32Property(int32_t id, uint32_t* value) {
    *value = 0;
    return GetValue(id, [&](CProperty& p) { *value = p.GetUint32(this); });
}

// Serves both text getters; pathname picks the property's GetPathname over GetString. An absent id
// or an exception is kept in result while an empty text is still handed out, so the caller has a
// text to free in those cases too. Without memory for the text, *value stays null and kNoMemory
// replaces the earlier result.
int32_t CPersistent::GetText(int32_t id, char** value, bool pathname) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    *value = nullptr;
    std::string text;
    int32_t result = VSM_OK;
    CProperty* property = FindProperty(id);
    if (!property) {
        result = PROP_NOT_FOUND;
    } else {
        try {
#ifdef VSM_CONTROL_BUILD
            text = pathname ? property->GetPathname(this) : property->GetString(this);
#else
            (void)pathname;
            text = property->GetString(this);
#endif
        } catch (const CVsmException& exception) {
            // The caller still gets a text to free.
            text.clear();
            result = exception.GetVsmErrorType();
        }
    }
    *value = CopyText(text);
    if (!*value)
        return vsm::propertyerror::kNoMemory;
    return result;
}

int32_t CPersistent::GetStringProperty(int32_t id, char** value) {
    return GetText(id, value, false);
}

#ifdef VSM_CONTROL_BUILD
int32_t CPersistent::GetPathnameProperty(int32_t id, char** value) {
    return GetText(id, value, true);
}
#endif

int32_t CPersistent::GetDateTimeProperty(int32_t id, struct tm* value) {
    *value = CurrentUtcTime();
    // An absent date reads as the current UTC time, not as zero, so only the result code tells it
    // from a stored one.
    return GetValue(id, [&](CProperty& p) { *value = p.GetDateTime(this); });
}

int32_t CPersistent::GetVesmarIdProperty(int32_t id, CId* value) {
    *value = CId::NoId();
    return GetValue(id, [&](CProperty& p) { *value = p.GetVesmarId(this); });
}

int32_t CPersistent::GetEditRateProperty(int32_t id, CVsmEditRate* value) {
    // The default is given only for an absent id; when the getter throws, the caller's edit rate
    // stays as it was.
    if (!FindProperty(id)) {
        *value =
            CVsmEditRate(CVsmEditRate::UninitializedEditRate(), CVsmEditRate::EditRateUnitsType(0));
        return PROP_NOT_FOUND;
    }
    return GetValue(id, [&](CProperty& p) { *value = p.GetEditRate(this); });
}

// Nothing is preset: for an absent id the caller's time signature keeps its old content. The fade,
// plug-in and data locator getters below do the same.
int32_t CPersistent::GetTimeSignatureProperty(int32_t id, CVsmTimeSignature* value) {
    return GetValue(id, [&](CProperty& p) { *value = p.GetTimeSignature(this); });
}

int32_t CPersistent::GetFadeProperty(int32_t id, Fade* value) {
    return GetValue(id, [&](CProperty& p) { *value = p.GetFade(this); });
}

int32_t CPersistent::GetPlugInDescProperty(int32_t id, PlugInDescriptor* value) {
    return GetValue(id, [&](CProperty& p) { *value = p.GetPlugInDesc(this); });
}

int32_t CPersistent::GetDataLocatorProperty(int32_t id, DataLocator* value) {
    return GetValue(id, [&](CProperty& p) { *value = p.GetDataLocator(this); });
}

int32_t CPersistent::GetRndrParamsProperty(int32_t id, RenderParameters** value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    *value = nullptr;
    return GetValue(id, [&](CProperty& p) { p.GetRndrParams(this, value); });
}

int32_t CPersistent::GetMediaFormatProperty(int32_t id, CVsmMediaFormat** value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    *value = nullptr;
    return GetValue(id, [&](CProperty& p) { p.GetMediaFormat(this, value); });
}

// size is passed on to the property without being looked at here. For an absent id both it and the
// destination stay untouched, whereas GetBlobSizeProperty presets its size to 0.
int32_t CPersistent::GetBlobProperty(int32_t id, void* destination, int32_t* size) {
    if (!destination || !size)
        return vsm::propertyerror::kNullPointer;
    return GetValue(id, [&](CProperty& p) { p.GetBlob(this, destination, size); });
}

int32_t CPersistent::GetBlobSizeProperty(int32_t id, int32_t* size) {
    *size = 0;
    return GetValue(id, [&](CProperty& p) { *size = p.GetBlobSize(); });
}

// Setters.

int32_t CPersistent::SetBoolProperty(int32_t id, bool value) {
    // The payload writer gives a plain value the type can load, here false; the wanted value comes
    // from the set that SetOrCreate runs afterwards. In the setters below the type of each written
    // constant matters, since it picks the stream operator and so the width: int16_t{0} takes two
    // bytes, uint32_t{0} four.
    return SetOrCreate(
        id, PROPERTY_TYPE_BOOL, [&](CProperty& p) { return p.SetBool(this, value); },
        [](CPersistentStore& s) { s << false; });
}

int32_t CPersistent::SetInt8Property(int32_t id, int8_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_INT8, [&](CProperty& p) { return p.SetInt8(this, value); },
        [](CPersistentStore& s) { s << char{0}; });
}

int32_t CPersistent::SetInt16Property(int32_t id, int16_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_INT16, [&](CProperty& p) { return p.SetInt16(this, value); },
        [](CPersistentStore& s) { s << int16_t{0}; });
}

int32_t CPersistent::SetInt32Property(int32_t id, int32_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_INT32, [&](CProperty& p) { return p.SetInt32(this, value); },
        [](CPersistentStore& s) { s << int32_t{0}; });
}

int32_t CPersistent::SetUint8Property(int32_t id, uint8_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_UINT8, [&](CProperty& p) { return p.SetUint8(this, value); },
        [](CPersistentStore& s) { s << static_cast<unsigned char>(0); });
}

int32_t CPersistent::SetUint16Property(int32_t id, uint16_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_UINT16, [&](CProperty& p) { return p.SetUint16(this, value); },
        [](CPersistentStore& s) { s << uint16_t{0}; });
}

int32_t CPersistent::SetUint32Property(int32_t id, uint32_t value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_UINT32, [&](CProperty& p) { return p.SetUint32(this, value); },
        [](CPersistentStore& s) { s << uint32_t{0}; });
}

int32_t CPersistent::SetStringProperty(int32_t id, const char* value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    const std::string text(value);
    return SetOrCreate(
        id, PROPERTY_TYPE_STRING, [&](CProperty& p) { return p.SetString(this, text); },
        [](CPersistentStore& s) { s << uint32_t{0}; });
}

#ifdef VSM_CONTROL_BUILD
int32_t CPersistent::SetPathnameProperty(int32_t id, const char* value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    const std::string path(value);
    // The new property starts as platform 0 with an empty text, hence two zero words; SetPathname
    // then stores the path and marks it as local. An empty path equals the text already there, so
    // the platform stays 0.
    return SetOrCreate(
        id, PROPERTY_TYPE_PATHNAME, [&](CProperty& p) { return p.SetPathname(this, path); },
        [](CPersistentStore& s) { s << uint32_t{0} << uint32_t{0}; });
}
#endif

int32_t CPersistent::SetDateTimeProperty(int32_t id, struct tm value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_DATE_TIME, [&](CProperty& p) { return p.SetDateTime(this, value); },
        [](CPersistentStore& s) { s << CurrentUtcTime(); });
}

int32_t CPersistent::SetVesmarIdProperty(int32_t id, const CId& value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_VESMAR_ID, [&](CProperty& p) { return p.SetVesmarId(this, value); },
        WriteNullId);
}

int32_t CPersistent::SetEditRateProperty(int32_t id, const CVsmEditRate& value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_EDIT_RATE, [&](CProperty& p) { return p.SetEditRate(this, value); },
        [](CPersistentStore& s) { s << int32_t{0} << int32_t{1} << int32_t{0}; });
}

int32_t CPersistent::SetTimeSignatureProperty(int32_t id, const CVsmTimeSignature& value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_TIME_SIGNATURE,
        [&](CProperty& p) { return p.SetTimeSignature(this, value); },
        [](CPersistentStore& s) { s << int16_t{0} << int16_t{0} << int16_t{0} << int16_t{0}; });
}

int32_t CPersistent::SetFadeProperty(int32_t id, Fade value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_FADE, [&](CProperty& p) { return p.SetFade(this, value); },
        [](CPersistentStore& s) { s << uint32_t{0} << uint32_t{0} << uint32_t{0}; });
}

int32_t CPersistent::SetPlugInDescProperty(int32_t id, const PlugInDescriptor& value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_PLUGIN_DESC, [&](CProperty& p) { return p.SetPlugInDesc(this, value); },
        [](CPersistentStore& s) {
            // The payload opens with an id of 16 bytes; with the three words after it, it comes to
            // 28.
            WriteNullId(s);
            s << uint32_t{0} << uint32_t{0} << uint32_t{0};
        });
}

int32_t CPersistent::SetDataLocatorProperty(int32_t id, const DataLocator& value) {
    return SetOrCreate(
        id, PROPERTY_TYPE_DATA_LOCATOR, [&](CProperty& p) { return p.SetDataLocator(this, value); },
        [&](CPersistentStore& s) {
            // Medium and size come from the value itself. The path is not in the payload, as
            // locator streams carry none; it reaches the new property through the SetDataLocator
            // call that follows.
            s << value.medium << value.size << uint32_t{0} << uint32_t{0};
        });
}

int32_t CPersistent::SetRndrParamsProperty(int32_t id, const RenderParameters* value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    // The payload is the block's own record, because a block property whose read yields no block
    // is marked as failed to load (COwnedBlockProperty::DoLoad). SetMediaFormatProperty does the
    // same.
    return SetOrCreate(
        id, PROPERTY_TYPE_RNDR_PARAMS, [&](CProperty& p) { return p.SetRndrParams(this, value); },
        [&](CPersistentStore& s) { s << *value; });
}

int32_t CPersistent::SetMediaFormatProperty(int32_t id, const CVsmMediaFormat* value) {
    if (!value)
        return vsm::propertyerror::kNullPointer;
    return SetOrCreate(
        id, PROPERTY_TYPE_MEDIA_FORMAT, [&](CProperty& p) { return p.SetMediaFormat(this, value); },
        [&](CPersistentStore& s) { s << *value; });
}

int32_t CPersistent::SetBlobProperty(int32_t id, const void* data, int32_t size) {
    if (!data)
        return vsm::propertyerror::kNullPointer;
    // Refused before the casts below, where -1 would turn into 4294967295 bytes.
    if (size < 0)
        return vsm::propertyerror::kArgument;
    // On creation the bytes pass through the record and are then set once more, so a large blob
    // needs room for the record as well.
    return SetOrCreate(
        id, PROPERTY_TYPE_BLOB, [&](CProperty& p) { return p.SetBlob(this, data, size); },
        [&](CPersistentStore& s) {
            s << static_cast<uint32_t>(size);
            // An empty blob is just its size word of 0.
            if (size > 0)
                s.Write(data, 1, static_cast<unsigned int>(size));
        });
}

#ifdef VSM_CONTROL_BUILD
namespace {

// A property of the class made directly from its factory, with the id in its
// word; null when the factories make nothing of that class.
template <class T> std::unique_ptr<T> MakeProperty(int32_t id) {
    RegisterPropertyTypes();
    // Held as CDynamic first, so that an object of another class is destroyed when the cast gives
    // null.
    std::unique_ptr<CDynamic> made(CreateObjectByClassId(GetPropertyClassId(T::kTypeCode)));
    auto* property = dynamic_cast<T*>(made.get());
    if (!property)
        return nullptr;
    made.release();
    property->SetId(id);
    return std::unique_ptr<T>(property);
}

} // namespace

int32_t CPersistent::SetBlobPropertyFromStore(int32_t id, CPersistentStore* source) {
    if (!source)
        return vsm::propertyerror::kNullPointer;
    try {
        if (CProperty* property = FindProperty(id))
            return property->SetBlob(this, source) ? PROP_CHANGED : VSM_OK;
        if (!CProperty::IsValidId(id))
            return vsm::propertyerror::kArgument;
        // Made straight from the factory, without a creation record, so the store is handed to the
        // blob directly. If SetBlob throws, the new property is destroyed and the bag stays as it
        // was.
        std::unique_ptr<CBlobProperty> created = MakeProperty<CBlobProperty>(id);
        if (!created)
            return vsm::propertyerror::kNoMemory;
        created->SetBlob(this, source);
        return InsertCreated(id, std::move(created));
    } catch (const CVsmException& exception) {
        return exception.GetVsmErrorType();
    }
}

int32_t CPersistent::SetFileProperty(int32_t id, const std::string& path) {
    try {
        if (CProperty* property = FindProperty(id)) {
            // Unlike the value setters, this does not report PROP_CHANGED, even when the path is a
            // new one.
            property->SetFile(path);
            return VSM_OK;
        }
        if (!CProperty::IsValidId(id))
            return vsm::propertyerror::kArgument;
        std::unique_ptr<CFileProperty> created = MakeProperty<CFileProperty>(id);
        if (!created)
            return vsm::propertyerror::kNoMemory;
        created->SetFile(path);
        return InsertCreated(id, std::move(created));
    } catch (const CVsmException& exception) {
        return exception.GetVsmErrorType();
    }
}

int32_t CPersistent::GetFileProperty(int32_t id, CPersistentFile** file, bool detach) {
    if (!file)
        return vsm::propertyerror::kNullPointer;
    *file = nullptr;
    // *file stays null when the id is absent or OpenFile throws.
    return GetValue(id, [&](CProperty& p) { *file = p.OpenFile(detach); });
}

int32_t CPersistent::WriteFileProperty(int32_t id, CPersistentStore* source, int32_t size) {
    if (!source)
        return vsm::propertyerror::kNullPointer;
    CProperty* property = FindProperty(id);
    // Writing does not create a property: one must already hold the id, for example from
    // SetFileProperty. Its absence is reported as kFileNotFound, not PROP_NOT_FOUND.
    if (!property)
        return vsm::propertyerror::kFileNotFound;
    try {
        property->WriteFile(source, size);
        return VSM_OK;
    } catch (const CVsmException& exception) {
        return exception.GetVsmErrorType();
    }
}
#endif
