#pragma once

#include "foundation/VesmarId.h"
#include "objectmodel/IVsmObject.h"
#include "persistence/Dynamic.h"
#include "platform/Export.h"

#include <cstdint>
#include <ctime>
#include <memory>

class CHandleObjectCache;
class IObjectServices;
class CVqsObject;
class CVsmObject;

// The IVsmObject2 a handle hands out: forwards to its owner's own operations.
class VSM_EXPORT CVsmObject2 final : public IVsmObject2 {
public:
    explicit CVsmObject2(CVsmObject* owner) : m_owner(owner) {}

    int32_t GetPostFlags() override;
    bool HasBeenPosted() override;

private:
    CVsmObject* m_owner;
};

// The base of every public handle. It holds the id of the internal object it
// stands for and nothing of the object's state: every call finds the object in
// the services' registry, forwards to it and throws a failing result. Any
// number of handles may stand for one object; deleting a handle leaves the
// object alone.
class VSM_EXPORT CVsmObject : public CDynamic, public virtual IVsmObject {
public:
    CVsmObject();
    CVsmObject(const CVsmObject&) = delete;
    CVsmObject& operator=(const CVsmObject&) = delete;
    ~CVsmObject() override;

    // The object post flags (property 45).
    virtual int32_t GetPostFlags();
    // False while the object has never been posted.
    virtual bool HasBeenPosted();

    void* QueryVsmInterface(const CVesmarId& interfaceId) override;
    char* GetNameCopy() override;
    void SetName(const char* name) override;
    CVesmarId GetObjectId() override;
    char* GetCommentCopy() override;
    void SetComment(const char* comment) override;
    tm GetCreationDateTime() override;
    tm GetLastModifiedDateTime() override;
    CVesmarId GetOwnerId() override;
    char* GetOwnerNameCopy() override;
    CVesmarId GetParentId() override;
    bool IsModified(bool deep) override;
    bool IsMine() override;
    void AddCustomObjectRef(IVsmCustomObject* customObject) override;
    void AddCustomObjectRef(const CVesmarId& customObjectId) override;
    void RemoveCustomObjectRef(IVsmCustomObject* customObject) override;
    void RemoveCustomObjectRef(const CVesmarId& customObjectId) override;
    CVesmarId GetFirstCustomObjectRefId() override;
    CVesmarId GetNextCustomObjectRefId() override;
    int32_t GetNumberOfCustomObjectRefs() override;
    void Remove() override;
    int32_t GetLocalUserData() override;
    void SetLocalUserData(int32_t value) override;

    // Binds the handle to the internal object of that id.
    void SetObjectId(const CVesmarId& id);
    // The internal object registered under the handle's id, deleted or not;
    // throws CVsmLogicException 0x88140101 when there is none.
    CVqsObject* GetVqsObject() const;
    // What GetVqsObject found last, for callers inside a read section that
    // check it in line. The entry stays behind a pointer so that this header,
    // which hosts compile against, keeps the library's internals out.
    const CHandleObjectCache& LastFound() const { return *m_lastFound; }

    // The numbers a host keeps with objects, by id, without an object.
    static void RemoveLocalUserDataEntry(CVesmarId id);
    static int32_t GetLocalUserData(const CVesmarId& id);
    static void SetLocalUserData(const CVesmarId& id, int32_t value);

private:
    // The texts' setter: the handle's own null check, a private copy.
    void SetText(const char* name, int32_t propertyId, const char* text);
    char* GetTextCopy(const char* name, int32_t propertyId);
    tm GetDateTime(const char* name, int32_t propertyId);
    // GetVqsObject's lookup in the registry when the last object found no
    // longer serves.
    CVqsObject* LookUpVqsObject(IObjectServices* services, uint64_t generation) const;

    // Kept for the layout hosts compile against; the bound id lives in
    // m_lastFound, where a rebinding and a read on other threads meet safely.
    [[maybe_unused]] CVesmarId m_objectId;
    // Spares a registry lookup on every call while the registry stands still.
    std::unique_ptr<CHandleObjectCache> m_lastFound;
    std::unique_ptr<CVsmObject2> m_object2;
};
