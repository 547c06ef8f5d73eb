#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "objectmodel/ChildWalk.h"
#include "persistence/Persistent.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <new>
#include <vector>

class CVqsAsset;
class CVqsCustomObject;
class IObjectServices;

// The internal object behind every public handle: a property bag that also
// holds its place in the object tree, its references to custom objects, and
// the three states posting relies on (modified, new or create-posted, deleted).
//
// Every typed read or write of the handles, the media code and the commands
// goes through the guarded overrides below: a read refuses a deleted object
// (0x88040100); a write refuses a deleted object, applies the edit check
// (0x88040103) and marks the object modified when the value changed. The media
// values (plug-in description, data locator, render parameters, media formats)
// use the bag's own access without any guard.
//
// An object registers itself with the services under its id while it lives.
// Its parent does not own it: the services destroy objects, and an object's
// destruction destroys its children first. While nobody is logged on (or no
// services exist) an object cannot be made and every edit check throws
// CVsmLogicException 0x88140103.
class CVqsObject : public CPersistent {
public:
    // Values of the modified state.
    static constexpr uint32_t kNotModified = 0;
    static constexpr uint32_t kModified = 1;
    static constexpr uint32_t kModifiedDuringPost = 2;
    // Values of the new state.
    static constexpr uint32_t kNotNew = 0;
    static constexpr uint32_t kNew = 1;
    static constexpr uint32_t kCreatePosted = 2;

    // A walk over all children, for GetFirstChild and GetNextChild.
    struct ChildPosition {
        CChildList::iterator entry;
        bool valid = false;
    };

    CVqsObject();
    ~CVqsObject() override;
    // What CreateFromStore made, as an object of this class; null when it is
    // another. The object this thread made last for a load is known without a
    // walk over the made type's bases; called once for each object made.
    static CVqsObject* FromLoaded(CPersistent* made);
    // Deleting an object withdraws it from the registry before any of its
    // classes' destructors runs: a lookup on another thread then either ends
    // before the destruction starts or never finds the object.
    static void operator delete(CVqsObject* object, std::destroying_delete_t);
    // The allocations that delete pairs with, and the frees of a construction
    // that throws.
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t& tag) noexcept;
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t& tag) noexcept;

    // Guarded getters.
    int32_t GetBoolProperty(int32_t id, bool* value) override;
    int32_t GetInt8Property(int32_t id, int8_t* value) override;
    int32_t GetInt16Property(int32_t id, int16_t* value) override;
    int32_t GetInt32Property(int32_t id, int32_t* value) override;
    int32_t GetUint8Property(int32_t id, uint8_t* value) override;
    int32_t GetUint16Property(int32_t id, uint16_t* value) override;
    int32_t GetUint32Property(int32_t id, uint32_t* value) override;
    int32_t GetStringProperty(int32_t id, char** value) override;
    int32_t GetDateTimeProperty(int32_t id, struct tm* value) override;
    int32_t GetVesmarIdProperty(int32_t id, CId* value) override;
    int32_t GetEditRateProperty(int32_t id, CVsmEditRate* value) override;
    int32_t GetTimeSignatureProperty(int32_t id, CVsmTimeSignature* value) override;
    int32_t GetFadeProperty(int32_t id, Fade* value) override;
    int32_t GetBlobProperty(int32_t id, void* destination, int32_t* size) override;
    int32_t GetBlobSizeProperty(int32_t id, int32_t* size) override;

    // Guarded setters.
    int32_t SetBoolProperty(int32_t id, bool value) override;
    int32_t SetInt8Property(int32_t id, int8_t value) override;
    int32_t SetInt16Property(int32_t id, int16_t value) override;
    int32_t SetInt32Property(int32_t id, int32_t value) override;
    int32_t SetUint8Property(int32_t id, uint8_t value) override;
    int32_t SetUint16Property(int32_t id, uint16_t value) override;
    int32_t SetUint32Property(int32_t id, uint32_t value) override;
    int32_t SetStringProperty(int32_t id, const char* value) override;
    int32_t SetDateTimeProperty(int32_t id, struct tm value) override;
    int32_t SetVesmarIdProperty(int32_t id, const CId& value) override;
    int32_t SetEditRateProperty(int32_t id, const CVsmEditRate& value) override;
    int32_t SetTimeSignatureProperty(int32_t id, const CVsmTimeSignature& value) override;
    int32_t SetFadeProperty(int32_t id, Fade value) override;
    int32_t SetBlobProperty(int32_t id, const void* data, int32_t size) override;

    // Withdraws the construction-time id from the registry before a stream is
    // read into the object; PostLoad registers the loaded id and reads the
    // references; PreSave writes the references into property 21.
    void PreLoad() override;
    void PostLoad() override;
    void PreSave() override;

    // The object's own operations.
    // Property 17 without the deleted check; out stays when it is missing.
    virtual int32_t GetOwnerId(CId* out);
    // out: the object (deep: or a descendant) is modified.
    virtual int32_t IsModified(bool* out, bool deep);
    virtual int32_t SetModified(bool on);
    virtual int32_t IsNew(bool* out);
    virtual int32_t MarkNew();
    virtual int32_t MarkCreatePosted();
    virtual bool IsCreatePosted();
    virtual int32_t IsDeleted(bool* out);
    // A new object is destroyed at once (with its subtree: the caller's pointer
    // is gone then); any other is flagged deleted for the next post.
    virtual int32_t Remove();
    // What Remove waits for the control application for, done first by the
    // host's call with the model only read: its answer may need the library,
    // whose other threads must not wait on a change held meanwhile.
    virtual int32_t PrepareRemoval() { return VSM_OK; }
    // This object stands on other's parent chain (not other itself).
    virtual bool IsAncestorOf(const CVqsObject* other);
    virtual int32_t AddCustomObjectRefUnchecked(const CId& id);
    virtual int32_t AddCustomObjectRef(const CId& id);
    virtual int32_t RemoveCustomObjectRef(const CId* id);
    virtual int32_t GetFirstCustomObjectRefId(CId* out);
    virtual int32_t GetNextCustomObjectRefId(CId* out);
    virtual int32_t GetNumberOfCustomObjectRefs(int32_t* out);
    virtual CVqsObject* GetRoot();
    // Searches of this object's subtree.
    virtual CVqsObject* FindLiveObject(const CId& id);
    virtual CVqsObject* FindObject(const CId& id);
    // Marks modified everything in the subtree that the local user created.
    virtual int32_t MarkMineModified();
    // After a successful post; returns the modified state it had.
    virtual uint32_t CleanUpAfterBroadcast();
    // The object as an asset, for the project, which holds assets without
    // knowing the kind; null for every other kind.
    virtual CVqsAsset* AsAsset() { return nullptr; }
    // The project's folder changed: an asset points its renderings' locators
    // into it.
    virtual void ProjectFolderChanged() {}

    // Property 13, readable on a deleted object too.
    CId GetObjectId();
    CVqsObject* GetParent() const { return m_parent; }
    // Moves the object under another parent (null detaches it).
    int32_t SetParent(CVqsObject* parent);
    // Enters the child in the children; its parent field is SetParent's.
    int32_t AddChild(CVqsObject* child);
    int32_t RemoveChild(CVqsObject* child);
    // A walk over every child, deleted ones included, in class-id order; the
    // children must not change during it.
    CVqsObject* GetFirstChild(ChildPosition* position);
    CVqsObject* GetNextChild(ChildPosition* position);
    int32_t MarkDeleted();
    // Forgets references whose custom object is no longer live.
    void PurgeStaleCustomObjectRefs();

    uint32_t GetModifiedState() const { return m_modifiedState; }
    uint32_t GetNewState() const { return m_newState; }
    bool IsFlaggedDeleted() const { return m_deleted; }
    // The number of children of a class.
    int32_t CountChildren(const CId& classId) const;
    int32_t CountChildren() const { return static_cast<int32_t>(m_children.size()); }

    // The user whose edits of the object count, as the id of a user number:
    // with the session's ownership table the user who holds it (the local user
    // for what he made and has not posted yet), otherwise the owner property.
    // Throws 0x88140103 while nobody is logged on.
    CId GetEditHolder();

protected:
    // Deleted check: 0x88040100 for a deleted object, else 0.
    int32_t CheckNotDeleted() const;
    // The object was just flagged deleted: what it waited for is nobody's.
    virtual void OnFlaggedDeleted() {}
    // Whether the local user may change the object: 0 or 0x88040103; throws
    // 0x88140103 while nobody is logged on.
    int32_t CheckEdit();
    // Deleted check, then edit check.
    int32_t CheckWritable();

    CChildList& GetChildren() { return m_children; }
    // Walks kept by a kind; the object keeps them valid while children leave.
    void AddWalk(CChildWalk* walk) { m_walks.push_back(walk); }
    // The entry of a child in the children, or end.
    CChildList::iterator FindChildEntry(CVqsObject* child);

private:
    // Guards a setter: deleted and edit checks, then the bag's setter, then the
    // modification mark when the value changed or was created.
    template <class Set> int32_t GuardedSet(Set&& set);
    // The reference walk's position, read (end, stale entry or the id).
    int32_t ReadCustomObjectRef(CId* out);
    void EraseCustomObjectRef(std::map<CId, CVqsCustomObject*>::iterator entry);
    // Erases the entry, keeping every walk of this object valid.
    void EraseChildEntry(CChildList::iterator entry);
    static struct tm CurrentUtcTime();
    // The values every object starts with (or, onlyMissing, those a loaded
    // object's stream lacked); registers the object once it has its id.
    void GiveDefaults(IObjectServices& services, bool onlyMissing);

    CChildList m_children;
    CVqsObject* m_parent = nullptr;
    // This object's place in the children of m_entryOwner (its parent), so
    // that entering and leaving them takes no allocation and no search.
    CChildEntry m_asChild;
    CVqsObject* m_entryOwner = nullptr;
    uint32_t m_modifiedState = kNotModified;
    uint32_t m_newState = kNotNew;
    bool m_deleted = false;
    // Set once a delete has withdrawn the object from the registry.
    bool m_withdrawn = false;
    std::map<CId, CVqsCustomObject*> m_customObjectRefs;
    std::map<CId, CVqsCustomObject*>::iterator m_refWalk = m_customObjectRefs.end();
    std::vector<CChildWalk*> m_walks;
};
