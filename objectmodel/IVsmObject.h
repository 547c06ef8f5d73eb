#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstdint>
#include <ctime>

class IVsmCustomObject;

// What every public handle of the project model answers, whatever its kind. A
// handle holds only its object's id and reaches the object anew on each call;
// failures are thrown as CVsmException, never returned. Texts ending in Copy
// are the caller's, to be freed with VsmDeallocate.
class VSM_EXPORT IVsmObject {
public:
    virtual ~IVsmObject() {}

    // A later version of an interface, owned by the handle; null when unknown.
    virtual void* QueryVsmInterface(const CVesmarId& interfaceId) = 0;
    virtual char* GetNameCopy() = 0;
    virtual void SetName(const char* name) = 0;
    virtual CVesmarId GetObjectId() = 0;
    virtual const CVesmarId GetClassId() const = 0;
    virtual char* GetCommentCopy() = 0;
    virtual void SetComment(const char* comment) = 0;
    virtual tm GetCreationDateTime() = 0;
    virtual tm GetLastModifiedDateTime() = 0;
    virtual CVesmarId GetOwnerId() = 0;
    virtual char* GetOwnerNameCopy() = 0;
    virtual CVesmarId GetParentId() = 0;
    // deep: a modified descendant counts too.
    virtual bool IsModified(bool deep) = 0;
    virtual bool IsMine() = 0;
    virtual void AddCustomObjectRef(IVsmCustomObject* customObject) = 0;
    virtual void AddCustomObjectRef(const CVesmarId& customObjectId) = 0;
    virtual void RemoveCustomObjectRef(IVsmCustomObject* customObject) = 0;
    virtual void RemoveCustomObjectRef(const CVesmarId& customObjectId) = 0;
    virtual CVesmarId GetFirstCustomObjectRefId() = 0;
    virtual CVesmarId GetNextCustomObjectRefId() = 0;
    virtual int32_t GetNumberOfCustomObjectRefs() = 0;
    // Removes the object from the project; the handle stays and reports it.
    virtual void Remove() = 0;
    // A number the host keeps with the object in this process only.
    virtual int32_t GetLocalUserData() = 0;
    virtual void SetLocalUserData(int32_t value) = 0;
};

// The second version of IVsmObject, reached through QueryVsmInterface with
// IID_VESMAR_OBJECT2. The handle owns it: never delete it.
class VSM_EXPORT IVsmObject2 {
public:
    virtual int32_t GetPostFlags() = 0;
    // Whether the object has been sent to the session once.
    virtual bool HasBeenPosted() = 0;

protected:
    ~IVsmObject2() = default;
};
