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
    m_renderingChanges.clear();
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

bool CProjectLoadUndo::DefersRenderingChangesOf(const CId& id) const {
    return std::any_of(m_renderingChanges.begin(), m_renderingChanges.end(),
                       [&](const RenderingChange& change) { return change.id == id; });
}

bool CProjectLoadUndo::DeferRenderingCreation(const CId& id, const CId& parentId,
                                              const CId& classId,
                                              const CPersistentMemoryBuffer& data) {
    // The record's own bytes only: the loader reuses its store for the next.
    auto stream = std::make_unique<CPersistentMemoryBuffer>(kStreamGrowth);
    const auto size = static_cast<unsigned int>(data.GetSize());
    if (stream->Write(data.GetBuffer(), 1, size) != size)
        return false;
    stream->SetPosition(data.GetPosition());
    m_renderingChanges.push_back({id, parentId, classId, std::move(stream)});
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
