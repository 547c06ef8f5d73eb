#pragma once

#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CVqsObject;
class CObjectChange;

// What a whole project's load did to the model, kept so that a load that does
// not end whole can leave the model as it found it: the objects it made, the
// objects it merged into as they were before, the deletions it queued and
// the renderings whose deletion waits for the load to end whole. The loading
// thread's alone.
class CProjectLoadUndo {
public:
    void Clear();

    // Before the first merge into the object: its bag as it is.
    void NoteBeforeMerge(CVqsObject* object);
    void NoteMade(const CId& id) { m_made.push_back(id); }
    void NoteQueuedDeletion(const CObjectChange* change) { m_deletions.push_back(change); }
    void DeferRenderingDeletion(const CId& id) { m_renderingDeletions.push_back(id); }
    // True, and forgotten, when the rendering's deletion was waiting.
    bool TakeDeferredRenderingDeletion(const CId& id);

    const std::vector<CId>& Made() const { return m_made; }
    const std::vector<const CObjectChange*>& QueuedDeletions() const { return m_deletions; }
    const std::vector<CId>& DeferredRenderingDeletions() const { return m_renderingDeletions; }
    // Gives every object merged into its bag back as it was before the
    // load: properties the load added go, the others take their old values.
    // The caller holds the change section; findLive finds an object by id.
    void RestoreMerged(const std::function<CVqsObject*(const CId&)>& findLive) const;

private:
    struct Before {
        CId id;
        std::vector<int32_t> propertyIds;
        std::unique_ptr<CPersistentMemoryBuffer> stream;
    };
    std::vector<CId> m_made;
    std::vector<Before> m_merged;
    std::vector<const CObjectChange*> m_deletions;
    std::vector<CId> m_renderingDeletions;
};
