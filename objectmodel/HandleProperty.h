#pragma once

#include "foundation/Fade.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmTimeSignature.h"

#include <cstdint>

class CHandleCall;
class CVqsObject;
class CVsmObject;

// One typed property of a handle's internal object read or written through the
// public method pattern; name is the calling method's Class::Method name. The
// setters' entry lines carry the value only where withValue says so.
namespace HandleProperty {

enum class Entry { NameOnly, WithValue };

int32_t GetInt32(const CVsmObject& handle, const char* name, int32_t id);
void SetInt32(CVsmObject& handle, const char* name, int32_t id, int32_t value, Entry entry);
bool GetBool(const CVsmObject& handle, const char* name, int32_t id);
void SetBool(CVsmObject& handle, const char* name, int32_t id, bool value);
CVesmarId GetId(const CVsmObject& handle, const char* name, int32_t id);
void SetId(CVsmObject& handle, const char* name, int32_t id, const CVesmarId& value, Entry entry);
CVsmEditRate GetEditRate(const CVsmObject& handle, const char* name, int32_t id);
void SetEditRate(CVsmObject& handle, const char* name, int32_t id, const CVsmEditRate& value);
CVsmTimeSignature GetTimeSignature(const CVsmObject& handle, const char* name, int32_t id);
void SetTimeSignature(CVsmObject& handle, const char* name, int32_t id,
                      const CVsmTimeSignature& value);
Fade GetFade(const CVsmObject& handle, const char* name, int32_t id);
void SetFade(CVsmObject& handle, const char* name, int32_t id, Fade value);

// The id of an object a create just made: the create's result checked, then
// the new object's PROP_OBJECT_ID.
CVesmarId CreatedId(const CHandleCall& call, int32_t result, CVqsObject* made);
// A walk's step: the result checked (the end of the list is success), the id.
CVesmarId WalkStep(const CHandleCall& call, int32_t result, const CVesmarId& id);

} // namespace HandleProperty
