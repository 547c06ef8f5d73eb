/*
 * Reads and writes an object's typed properties by number on behalf of its handle, and turns
 * failing results into exceptions. A getter opens a read call, takes the object from the handle's
 * cache or by lookup, and returns a local value that the property call filled. A setter opens a
 * changing call, which holds off other threads' lookups, and finds the object through the call.
 * CreatedId and WalkStep finish calls opened by their callers, so the ids they return are settled
 * while those calls still stand.
 */
#include "objectmodel/HandleProperty.h"

#include "foundation/Id.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleObjectCache.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsObject.h"
#include "persistence/PropertyIds.h"

#include <string>

namespace HandleProperty {

namespace {

// The call's object for a getter, inside the call's read section: the one the
// handle found last, checked in line while it still serves (the getters are what
// hosts call most), else the handle's own lookup.
[[gnu::always_inline]] inline CVqsObject& ObjectInSection(const CHandleCall& call,
                                                          const CVsmObject& handle) {
    // The call parameter must already be open: its read section keeps the cached pointer from
    // being destroyed between this check and its use. The generation is part of the match, so an
    // entry stored under an earlier one misses.
    CVqsObject* object =
        handle.LastFound().Find(GetHandleServices(), CObjectRegistry::Generation());
    // An object flagged deleted can still match the cache, so the flag is tested separately; such
    // a hit goes to the full lookup, which decides the outcome.
    if (object && !object->IsFlaggedDeleted()) [[likely]]
        return *object;
    return call.Object();
}

} // namespace

int32_t GetInt32(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    int32_t value = 0;
    // A negative result throws here, so the initial 0 is never returned for a failed read.
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetInt32Property(id, &value));
    return value;
}

void SetInt32(CVsmObject& handle, const char* name, int32_t id, int32_t value, Entry entry) {
    // The entry choice affects only the log line: with the value 5 it reads as the name, a space
    // and 5. Each branch builds its own call because the call has to stay open until the property
    // is set.
    if (entry == Entry::WithValue) {
        CChangingHandleCall call(handle, name, ' ', value);
        VSM_HANDLE_CHECK(call, call.Object().SetInt32Property(id, value));
    } else {
        CChangingHandleCall call(handle, name);
        VSM_HANDLE_CHECK(call, call.Object().SetInt32Property(id, value));
    }
}

bool GetBool(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    bool value = false;
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetBoolProperty(id, &value));
    return value;
}

void SetBool(CVsmObject& handle, const char* name, int32_t id, bool value) {
    CChangingHandleCall call(handle, name);
    VSM_HANDLE_CHECK(call, call.Object().SetBoolProperty(id, value));
}

CVesmarId GetId(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    CId value = CId::NoId();
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetVesmarIdProperty(id, &value));
    return value;
}

void SetId(CVsmObject& handle, const char* name, int32_t id, const CVesmarId& value, Entry entry) {
    if (entry == Entry::WithValue) {
        // The id's text is built before the call's constructor runs, so this branch pays for it
        // even when the log is closed.
        CChangingHandleCall call(handle, name, ' ', value.ToString());
        VSM_HANDLE_CHECK(call, call.Object().SetVesmarIdProperty(id, CId(value)));
    } else {
        CChangingHandleCall call(handle, name);
        VSM_HANDLE_CHECK(call, call.Object().SetVesmarIdProperty(id, CId(value)));
    }
}

CVsmEditRate GetEditRate(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    // Starts as the uninitialized rate with units 0, which a caller would see only if the read
    // succeeded without writing a value.
    CVsmEditRate value(CVsmEditRate::UninitializedEditRate(), CVsmEditRate::EditRateUnitsType(0));
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetEditRateProperty(id, &value));
    return value;
}

void SetEditRate(CVsmObject& handle, const char* name, int32_t id, const CVsmEditRate& value) {
    CChangingHandleCall call(handle, name);
    VSM_HANDLE_CHECK(call, call.Object().SetEditRateProperty(id, value));
}

CVsmTimeSignature GetTimeSignature(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    CVsmTimeSignature value;
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetTimeSignatureProperty(id, &value));
    return value;
}

void SetTimeSignature(CVsmObject& handle, const char* name, int32_t id,
                      const CVsmTimeSignature& value) {
    CChangingHandleCall call(handle, name);
    VSM_HANDLE_CHECK(call, call.Object().SetTimeSignatureProperty(id, value));
}

Fade GetFade(const CVsmObject& handle, const char* name, int32_t id) {
    CHandleCall call(handle, name);
    Fade value;
    VSM_HANDLE_CHECK(call, ObjectInSection(call, handle).GetFadeProperty(id, &value));
    return value;
}

void SetFade(CVsmObject& handle, const char* name, int32_t id, Fade value) {
    CChangingHandleCall call(handle, name);
    VSM_HANDLE_CHECK(call, call.Object().SetFadeProperty(id, value));
}

CVesmarId CreatedId(const CHandleCall& call, int32_t result, CVqsObject* made) {
    // Checked before the child is touched, because a failed create may leave the pointer null. On
    // success it must point to the new child, whose id is then read as a property under the same
    // call.
    VSM_HANDLE_CHECK(call, result);
    CId id = CId::NoId();
    VSM_HANDLE_CHECK(call, made->GetVesmarIdProperty(PROP_OBJECT_ID, &id));
    return id;
}

CVesmarId WalkStep(const CHandleCall& call, int32_t result, const CVesmarId& id) {
    // Only a negative result throws; the null id that marks the end of a walk passes through as an
    // ordinary value.
    VSM_HANDLE_CHECK(call, result);
    return id;
}

} // namespace HandleProperty
