#include "services/ProjectLoadUndo.h"

#include "objectmodel/VqsObject.h"
#include "persistence/Persistent.h"

#include <algorithm>

namespace {

constexpr int32_t kStreamGrowth = 1024;

// A bare bag of some class's properties, to build a stream of some of them.
class CPropertyBag final : public CPersistent {
public:
    explicit CPropertyBag(const CId& classId) : m_classId(classId) {}
    CId GetClassId() override { return m_classId; }

private:
    CId m_classId;
};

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
    Before before{id, {}, std::make_unique<CPersistentMemoryBuffer>(kStreamGrowth), false, {}};
    for (const auto& property : object->GetProperties())
        before.propertyIds.push_back(property->GetId());
    object->IsModified(&before.modified, false);
    // The bag as it is: no save hook, which may change what it saves.
    object->SaveToStore(before.stream.get());
    m_merged.push_back(std::move(before));
}

void CProjectLoadUndo::NoteAfterMerge(CVqsObject* object) {
    const CId id = object->GetObjectId();
    const auto before = std::find_if(m_merged.begin(), m_merged.end(),
                                     [&](const Before& entry) { return entry.id == id; });
    if (before == m_merged.end())
        return;
    before->merged.clear();
    for (const auto& property : object->GetProperties())
        before->merged[property->GetId()] = PayloadOf(*property);
}

CProjectLoadUndo::Payload CProjectLoadUndo::PayloadOf(CProperty& property) {
    CPersistentMemoryBuffer bytes(kStreamGrowth);
    property.DoSave(&bytes);
    const auto* data = static_cast<const unsigned char*>(bytes.GetBuffer());
    return Payload(data, data + bytes.GetSize());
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
        // What differs from what the load left, the host changed since.
        std::vector<int32_t> hosts;
        std::vector<int32_t> added;
        for (const auto& property : object->GetProperties()) {
            const int32_t id = property->GetId();
            const auto merged = before.merged.find(id);
            if (merged == before.merged.end() || merged->second != PayloadOf(*property))
                hosts.push_back(id);
            else if (std::find(before.propertyIds.begin(), before.propertyIds.end(), id) ==
                     before.propertyIds.end())
                added.push_back(id);
        }
        for (int32_t id : added)
            object->RemoveProperty(id);
        // The old values but the host's: read into a bag of the object's
        // class, less what the host changed, then merged back. A merge keeps
        // the local paths of the data locators, which no stream carries: the
        // load kept them too.
        CPropertyBag old(object->GetClassId());
        before.stream->ResetPosition();
        int32_t status = CPersistent::kStatusOk;
        CPersistent::LoadFromStore(&old, before.stream.get(), &status);
        for (int32_t id : hosts)
            old.RemoveProperty(id);
        CPersistentMemoryBuffer restore(kStreamGrowth);
        old.SaveToStore(&restore);
        restore.ResetPosition();
        CPersistent::LoadFromStore(object, &restore, &status);
        if (hosts.empty() && !before.modified)
            object->SetModified(false);
    }
}
