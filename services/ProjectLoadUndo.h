#pragma once

#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CProperty;
class CVqsObject;
class CObjectChange;

// What a whole project's load did to the model, kept so that a load that does
// not end whole can leave the model as it found it: the objects it made, the
// objects it merged into as they were before, the deletions it queued and
// the renderings whose deletion (and any making again after it) waits for the
// load to end whole. The loading thread's alone. What the host changes while
// the load runs (on its threads, between two records) is the user's and is
// kept by the undo.
class CProjectLoadUndo {
public:
    void Clear();

    // Before the first merge into the object: its bag as it is.
    void NoteBeforeMerge(CVqsObject* object);
    // After each merge into the object: its values as the load left them, so
    // that the undo can tell the host's later edits from the load's.
    void NoteAfterMerge(CVqsObject* object);
    void NoteMade(const CId& id) { m_made.push_back(id); }
    void NoteQueuedDeletion(const CObjectChange* change) { m_deletions.push_back(change); }
    void DeferRenderingDeletion(const CId& id) { m_renderingChanges.push_back({id, {}, {}, {}}); }
    // Whether a change of the rendering waits: one made again after its
    // deletion waits too, since its old self is still there.
    bool DefersRenderingChangesOf(const CId& id) const;
    // A copy of the stream from its position; false when there is no room.
    bool DeferRenderingCreation(const CId& id, const CId& parentId, const CId& classId,
                                const CPersistentMemoryBuffer& data);

    const std::vector<CId>& Made() const { return m_made; }
    const std::vector<const CObjectChange*>& QueuedDeletions() const { return m_deletions; }
    // A rendering's deletion (no stream) or its making again, in the load's
    // order.
    struct RenderingChange {
        CId id;
        CId parentId;
        CId classId;
        std::unique_ptr<CPersistentMemoryBuffer> stream;
    };
    const std::vector<RenderingChange>& DeferredRenderingChanges() const {
        return m_renderingChanges;
    }
    // Gives every object merged into its bag back as it was before the
    // load: properties the load added go, the others take their old values,
    // but a value the host changed after the load merged it stays. An object
    // whose values are all back as they were is as modified as it was before.
    // The caller holds the change section; findLive finds an object by id.
    void RestoreMerged(const std::function<CVqsObject*(const CId&)>& findLive) const;

private:
    // A property's payload as bytes, to compare values of any type.
    using Payload = std::vector<unsigned char>;
    struct Before {
        CId id;
        std::vector<int32_t> propertyIds;
        std::unique_ptr<CPersistentMemoryBuffer> stream;
        bool modified = false;
        // Each property's payload after the last merge, by id.
        std::map<int32_t, Payload> merged;
    };
    static Payload PayloadOf(CProperty& property);
    std::vector<CId> m_made;
    std::vector<Before> m_merged;
    std::vector<const CObjectChange*> m_deletions;
    std::vector<RenderingChange> m_renderingChanges;
};
