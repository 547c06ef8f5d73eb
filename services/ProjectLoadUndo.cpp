#include "services/ProjectLoadUndo.h"

#include "objectmodel/VqsObject.h"
#include "persistence/Persistent.h"

#include <algorithm>

namespace {

constexpr int32_t kStreamGrowth = 1024;

} // namespace

void CProjectLoadUndo::Clear() {
    m_made.clear();
    m_merged.clear();
    m_deletions.clear();
    m_renderingDeletions.clear();
}

void CProjectLoadUndo::NoteBeforeMerge(CVqsObject* object) {
    const CId id = object->GetObjectId();
    if (std::any_of(m_merged.begin(), m_merged.end(),
                    [&](const Before& before) { return before.id == id; }))
        return;
    Before before{id, {}, std::make_unique<CPersistentMemoryBuffer>(kStreamGrowth)};
    for (const auto& property : object->GetProperties())
        before.propertyIds.push_back(property->GetId());
    // The bag as it is: no save hook, which may change what it saves.
    object->SaveToStore(before.stream.get());
    m_merged.push_back(std::move(before));
}

bool CProjectLoadUndo::TakeDeferredRenderingDeletion(const CId& id) {
    auto it = std::find(m_renderingDeletions.begin(), m_renderingDeletions.end(), id);
    if (it == m_renderingDeletions.end())
        return false;
    m_renderingDeletions.erase(it);
    return true;
}

void CProjectLoadUndo::RestoreMerged(const std::function<CVqsObject*(const CId&)>& findLive) const {
    for (const Before& before : m_merged) {
        CVqsObject* object = findLive(before.id);
        if (!object)
            continue;
        std::vector<int32_t> added;
        for (const auto& property : object->GetProperties()) {
            if (std::find(before.propertyIds.begin(), before.propertyIds.end(),
                          property->GetId()) == before.propertyIds.end())
                added.push_back(property->GetId());
        }
        for (int32_t id : added)
            object->RemoveProperty(id);
        // A merge keeps the local paths of the data locators, which no stream
        // carries: the load kept them too.
        before.stream->ResetPosition();
        int32_t status = CPersistent::kStatusOk;
        CPersistent::LoadFromStore(object, before.stream.get(), &status);
    }
}
