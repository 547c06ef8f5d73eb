// How changes made by other users enter the object model: creates and updates
// are loaded at once, deletions wait in the object-change queue until the host
// has been told, and every change is staged as a data notification.
#include "services/VsmServices.h"

#include "commands/IEventQueueHandler.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/MediaClassId.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace {

CDataNotificationRecord MakeRecord(const CId& objectId, const CId& classId, const CId& parentId,
                                   int32_t type) {
    CDataNotificationRecord record;
    record.m_objectId = objectId;
    record.m_classId = classId;
    record.m_parentId = parentId;
    record.m_type = type;
    return record;
}

// Which kinds a parent kind holds.
bool CanHold(const CId& parentClass, const CId& childClass) {
    if (parentClass == INTERNAL_CLSID_VESMAR_PROJECT)
        return childClass == INTERNAL_CLSID_VESMAR_ASSET ||
               childClass == INTERNAL_CLSID_VESMAR_CLIP ||
               childClass == INTERNAL_CLSID_VESMAR_ARRANGEMENT ||
               childClass == INTERNAL_CLSID_VESMAR_CUSTOM;
    if (parentClass == INTERNAL_CLSID_VESMAR_ARRANGEMENT)
        return childClass == INTERNAL_CLSID_VESMAR_TRACK;
    if (parentClass == INTERNAL_CLSID_VESMAR_TRACK)
        return childClass == INTERNAL_CLSID_VESMAR_CLIP_EVENT ||
               childClass == INTERNAL_CLSID_VESMAR_CROSS_FADE;
    if (parentClass == INTERNAL_CLSID_VESMAR_CLIP_EVENT)
        return childClass == INTERNAL_CLSID_VESMAR_FADE;
    if (parentClass == INTERNAL_CLSID_VESMAR_ASSET)
        return childClass == INTERNAL_CLSID_VESMAR_RENDERING;
    return false;
}

// A rendering another user deleted leaves the cache: its locator files of
// both states go (the media files stay).
void DeleteRenderingCacheFiles(CVqsRendering* rendering) {
    rendering->DeleteCacheFile(ASSET_COMPRESSED_REND_STATE);
    rendering->DeleteCacheFile(ASSET_DECOMPRESSED_REND_STATE);
}

// What the user changed, made or deleted here and has not posted: a project
// loaded into a kept project leaves it as the user left it, for the next post.
bool HoldsUnpostedChange(CVqsObject* object) {
    bool modified = false;
    bool isNew = false;
    object->IsModified(&modified, false);
    object->IsNew(&isNew);
    return object->IsFlaggedDeleted() || modified || isNew;
}

void LogRefusedObject(const CId& objectId, const CId& classId, const char* reason) {
    VSM_LOG(LOG_LEVEL_ERROR, "Downloaded object " << objectId.ToString() << " of class "
                                                  << classId.ToString() << " refused: " << reason);
}

} // namespace

bool CVsmServices::ApplyObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                                     ObjectDownloadType kind, CPersistentMemoryBuffer* data,
                                     bool wholeProject) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::ApplyObjectChange");
    const CId klass =
        classId == LEGACY_CLSID_VESMAR_CLIP_EVENT ? CId(INTERNAL_CLSID_VESMAR_CLIP_EVENT) : classId;
    switch (kind) {
    case VESMAR_OBJ_DLOAD_CREATE: {
        if (m_loadingIntoKeptProject && LoadsProjectHere())
            m_loadedIntoKeptProject.insert(objectId);
        if (!IsVqsClassId(klass)) {
            LogRefusedObject(objectId, klass, "not a class of the object model");
            return false;
        }
        if (klass == INTERNAL_CLSID_VESMAR_PROJECT && !wholeProject) {
            // Only a project load may put another project in the active one's
            // place, also one whose id is already known. A new project the
            // host removes on another thread is not destroyed while read.
            bool anotherActive = false;
            {
                const CObjectRegistry::ReadSection reading;
                CVqsProject* active = CVqsProject::GetActiveProject();
                anotherActive = active && active->GetObjectId() != objectId;
            }
            if (anotherActive) {
                LogRefusedObject(objectId, klass, "another project is active");
                return false;
            }
        }
        // A rendering whose deletion this load put off, made again by it: its
        // old self is still there, so the new one waits behind that deletion
        // for the load to end whole.
        if (klass == INTERNAL_CLSID_VESMAR_RENDERING && LoadsProjectHere() &&
            m_loadUndo.DefersRenderingChangesOf(objectId)) {
            if (data && m_loadUndo.DeferRenderingCreation(objectId, parentId, klass, *data))
                return true;
            LogRefusedObject(objectId, klass, "no room to keep its stream");
            return false;
        }
        bool existed = false;
        CVqsObject* loaded = LoadAndAttach(objectId, parentId, klass, data, &existed);
        if (!loaded)
            return false;
        // What the host is told follows the object itself, as for deletions:
        // a stream of another class was not merged into it.
        const CId loadedClass = loaded->GetClassId();
        // A rendering's media is announced by media records of its own.
        if (loadedClass == INTERNAL_CLSID_VESMAR_RENDERING)
            return true;
        if (loadedClass == INTERNAL_CLSID_VESMAR_PROJECT)
            SetActiveProject(objectId);
        // While a whole project arrives only the project itself is announced.
        if (wholeProject && loadedClass != INTERNAL_CLSID_VESMAR_PROJECT)
            return true;
        QueueDataNotification(
            MakeRecord(objectId, loadedClass, parentId, existed ? DATA_UPDATE : DATA_CREATE_START));
        return true;
    }
    case VESMAR_OBJ_DLOAD_UPDATE:
        if (klass == INTERNAL_CLSID_VESMAR_PROJECT && FindLiveObject(objectId))
            QueueDataNotification(MakeRecord(objectId, klass, parentId, DATA_CREATE_COMPLETE));
        return true;
    case VESMAR_OBJ_DLOAD_DELETE: {
        // What is destroyed and what the host is told follow the object itself,
        // whatever class the record names.
        CVqsObject* live = FindLiveObject(objectId);
        const CId deletedClass = live ? live->GetClassId() : klass;
        if (deletedClass == INTERNAL_CLSID_VESMAR_RENDERING) {
            // The host is not told about renderings: gone at once, or, within
            // a project load, once the load ends whole (its locator files
            // could not come back).
            if (LoadsProjectHere())
                m_loadUndo.DeferRenderingDeletion(objectId);
            else
                DeleteRenderingNow(objectId);
            return true;
        }
        if (QueueObjectChange(objectId, parentId, deletedClass, VESMAR_OBJ_DLOAD_DELETE, data)) {
            if (LoadsProjectHere())
                m_loadUndo.NoteQueuedDeletion(m_objectChanges.back().get());
            QueueDataNotification(MakeRecord(objectId, deletedClass, parentId, DATA_DELETE));
        }
        return true;
    }
    }
    return false;
}

void CVsmServices::DeleteRenderingNow(const CId& renderingId) {
    // Its locators are emptied and it goes while the host's handle calls on
    // other threads, which read them, wait. Nothing here calls into the host.
    const CObjectRegistry::ChangeSection deleting;
    if (auto* rendering = dynamic_cast<CVqsRendering*>(FindLiveObject(renderingId))) {
        DeleteRenderingCacheFiles(rendering);
        delete rendering;
    }
}

void CVsmServices::BeginProjectLoad() {
    if (LoadsProjectHere())
        return;
    {
        const CObjectRegistry::ReadSection reading;
        CVqsProject* active = CVqsProject::GetActiveProject();
        m_projectBeforeLoad = active ? active->GetObjectId() : CId::NoId();
    }
    m_heldNotifications.clear();
    m_loadedIntoKeptProject.clear();
    m_loadUndo.Clear();
    m_projectLoadThread.store(std::this_thread::get_id());
}

void CVsmServices::EndProjectLoad(bool whole) {
    if (!LoadsProjectHere())
        return;
    m_projectLoadThread.store(std::thread::id());
    const bool intoKeptProject = m_loadingIntoKeptProject;
    // A load asked for again before this one came goes into the kept
    // project as well.
    if (intoKeptProject && m_keptProjectLoadsOwed > 0)
        --m_keptProjectLoadsOwed;
    m_loadingIntoKeptProject = intoKeptProject && m_keptProjectLoadsOwed > 0;
    const std::set<CId> loaded = std::move(m_loadedIntoKeptProject);
    m_loadedIntoKeptProject.clear();
    const std::vector<CDataNotificationRecord> held = std::move(m_heldNotifications);
    m_heldNotifications.clear();
    const CProjectLoadUndo undo = std::move(m_loadUndo);
    m_loadUndo.Clear();
    if (!whole) {
        // The host was never told of anything this load did: all of it is
        // undone, and none of it is announced.
        UndoProjectLoad(undo);
        return;
    }
    for (const CProjectLoadUndo::RenderingChange& change : undo.DeferredRenderingChanges()) {
        if (!change.stream)
            DeleteRenderingNow(change.id);
        else if (!LoadAndAttach(change.id, change.parentId, change.classId, change.stream.get()))
            LogRefusedObject(change.id, change.classId, "its stream does not load");
    }
    if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
        for (const CDataNotificationRecord& record : held)
            HandToHost(*handler, record);
    if (intoKeptProject) {
        m_projectKeptFromLostControl = m_loadingIntoKeptProject;
        RemoveWhatTheSessionNoLongerHolds(loaded);
    }
}

void CVsmServices::RemoveWhatTheSessionNoLongerHolds(const std::set<CId>& loaded) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::RemoveWhatTheSessionNoLongerHolds");
    struct Removal {
        CId id;
        CId parentId;
        CId classId;
    };
    std::vector<Removal> removals;
    {
        // Read whole: the host may remove a new object on another thread.
        const CObjectRegistry::ReadSection reading;
        CVqsProject* project = CVqsProject::GetActiveProject();
        // A load that brought another project, or none, says nothing of this one.
        if (!project || !loaded.count(project->GetObjectId()))
            return;
        // Whether the object stays: the session holds it, it is the user's
        // unposted work (or a post of it runs), or something under it stays.
        // The top-most of what goes under what stays are the removals.
        const auto sortOut = [&](const auto& self, CVqsObject* object) -> bool {
            bool stays = loaded.count(object->GetObjectId()) != 0 || HoldsUnpostedChange(object) ||
                         object->IsCreatePosted();
            std::vector<CVqsObject*> going;
            CVqsObject::ChildPosition position;
            for (CVqsObject* child = object->GetFirstChild(&position); child;
                 child = object->GetNextChild(&position)) {
                if (self(self, child))
                    stays = true;
                else
                    going.push_back(child);
            }
            if (stays)
                for (CVqsObject* child : going)
                    // One an earlier load removed waits for the host's notice.
                    if (!HasQueuedObjectChange(child->GetObjectId()))
                        removals.push_back(
                            {child->GetObjectId(), object->GetObjectId(), child->GetClassId()});
            return stays;
        };
        sortOut(sortOut, project);
    }
    // As another user's deletions: the host is told of each (renderings go
    // at once, untold), and each object goes once the host has had its notice.
    for (const Removal& removal : removals) {
        VSM_LOG(LOG_LEVEL_INFO,
                "Object " << removal.id.ToString() << " is no longer in the session; removed");
        ApplyObjectChange(removal.id, removal.parentId, removal.classId, VESMAR_OBJ_DLOAD_DELETE,
                          nullptr, false);
    }
}

void CVsmServices::UndoProjectLoad(const CProjectLoadUndo& undo) {
    // The deletions it queued are dropped: what they named stays.
    for (const CObjectChange* change : undo.QueuedDeletions()) {
        const auto queued =
            std::find_if(m_objectChanges.begin(), m_objectChanges.end(),
                         [change](const auto& entry) { return entry.get() == change; });
        if (queued != m_objectChanges.end())
            FinishObjectChange(queued, false);
    }
    // What it made goes, the last made first (a child before its parent,
    // which would take it along), but for what the host changed while it ran:
    // an object the host edited, or one that holds what the host made under
    // it, stays with its parents. What it merged into is as it was, the
    // host's edits kept; the project active before it is active again.
    const CObjectRegistry::ChangeSection undoing;
    const std::vector<CId>& made = undo.Made();
    for (auto id = made.rbegin(); id != made.rend(); ++id) {
        CVqsObject* object = FindLiveObject(*id);
        if (!object)
            continue;
        bool edited = false;
        object->IsModified(&edited, false);
        CVqsObject::ChildPosition position;
        if (!edited && !object->GetFirstChild(&position))
            delete object;
    }
    undo.RestoreMerged([this](const CId& id) { return FindLiveObject(id); });
    CVqsProject::SetActiveProject(dynamic_cast<CVqsProject*>(FindLiveObject(m_projectBeforeLoad)));
}

void CVsmServices::LoadObject(const CId& objectId, const CId& parentId,
                              CPersistentMemoryBuffer* data) {
    LoadAndAttach(objectId, parentId, CId::NoId(), data);
}

CVqsObject* CVsmServices::LoadAndAttach(const CId& objectId, const CId& parentId,
                                        const CId& classId, CPersistentMemoryBuffer* data,
                                        bool* merged) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::LoadObject");
    // A merge rewrites a live object and an attach changes its parent's
    // children: the host's handle calls on other threads wait. Nothing here
    // calls into the host.
    const CObjectRegistry::ChangeSection loading;
    RegisterVqsFactories();
    if (!data) {
        VSM_LOG(LOG_LEVEL_ERROR, "Load of object " << objectId.ToString() << " failed: no data");
        return nullptr;
    }
    // The null id means "none" (a project's parent): an object under it would
    // be taken for every missing parent.
    if (!objectId) {
        LogRefusedObject(objectId, classId, "it has no id");
        return nullptr;
    }
    CVqsObject* live = FindLiveObject(objectId);
    if (merged)
        *merged = live != nullptr;
    if (CVqsObject* kept = live ? live : FindObject(objectId);
        kept && m_loadingIntoKeptProject && LoadsProjectHere() && HoldsUnpostedChange(kept)) {
        VSM_LOG(LOG_LEVEL_INFO,
                "Object " << objectId.ToString() << " holds unposted changes; the load leaves it");
        return kept;
    }
    if (live) {
        if (LoadsProjectHere())
            m_loadUndo.NoteBeforeMerge(live);
        int32_t status = CPersistent::kStatusOk;
        CPersistent::LoadFromStore(live, data, &status);
        // The registry knows the object by its id: a stream must not move it.
        if (live->GetObjectId() != objectId) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Merge into object " << objectId.ToString() << " tried to change its id; kept");
            live->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, objectId);
        }
        if (LoadsProjectHere())
            m_loadUndo.NoteAfterMerge(live);
        // A project load that ends with a refused record is undone, what this
        // merge took with it.
        if (status != CPersistent::kStatusOk && LoadsProjectHere()) {
            LogRefusedObject(objectId, live->GetClassId(), "its stream does not load");
            return nullptr;
        }
        return live;
    }

    int32_t status = CPersistent::kStatusOk;
    CPersistent* made = nullptr;
    try {
        made = CPersistent::CreateFromStore(data, &status);
    } catch (const CVsmException& failure) {
        status = failure.GetVsmErrorType();
    }
    auto* object = CVqsObject::FromLoaded(made);
    if (!object) {
        delete made;
        VSM_LOG(LOG_LEVEL_ERROR,
                "Load of object " << objectId.ToString() << " failed, error = " << status);
        return nullptr;
    }
    const CId madeClass = object->GetClassId();
    const char* refusal = nullptr;
    CVqsObject* parent = FindLiveObject(parentId);
    if (object->GetObjectId() != objectId)
        refusal = "its stream names another id";
    else if (!!classId && madeClass != classId)
        refusal = "its stream names another class";
    else
        AcceptsDownloadedObject(object, parent, refusal);
    if (refusal) {
        LogRefusedObject(objectId, madeClass, refusal);
        delete object;
        return nullptr;
    }

    if (parent) {
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Adding Object:" << objectId.ToString() << " of class:" << madeClass.ToString()
                                 << "To Parent:" << parentId.ToString()
                                 << "of class:" << parent->GetClassId().ToString());
        object->SetParent(parent);
    } else {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Adding Object:" << objectId.ToString() << " of class:"
                                                    << madeClass.ToString() << "Parent is NULL");
    }
    if (LoadsProjectHere())
        m_loadUndo.NoteMade(objectId);
    return object;
}

bool CVsmServices::AcceptsDownloadedObject(CVqsObject* object, CVqsObject* parent,
                                           const char*& refusal) {
    const CId klass = object->GetClassId();
    if (klass == INTERNAL_CLSID_VESMAR_PROJECT) {
        if (parent)
            refusal = "a project has no parent";
        return !refusal;
    }
    if (!parent)
        refusal = "its parent is not in the model";
    else if (parent == object || object->IsAncestorOf(parent))
        refusal = "it would be its own ancestor";
    else if (!CanHold(parent->GetClassId(), klass))
        refusal = "its parent cannot hold it";
    return !refusal;
}

bool CVsmServices::QueueObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                                     ObjectDownloadType kind, const CPersistentMemoryBuffer* data) {
    auto change = std::make_unique<CObjectChange>(objectId, parentId, classId, kind, data);
    if (kind == VESMAR_OBJ_DLOAD_DELETE) {
        // The mark is this thread's alone, but the host may remove a new
        // project on another thread: not while it is marked here.
        const CObjectRegistry::ReadSection reading;
        if (auto* project = dynamic_cast<CVqsProject*>(FindLiveObject(objectId))) {
            if (project->IsDeletionQueued())
                return false;
            project->SetDeletionQueued(true);
        }
    }
    const bool ofAProject = change->GetHead().m_classId == INTERNAL_CLSID_VESMAR_PROJECT;
    m_objectChanges.push_back(std::move(change));
    if (ofAProject)
        ++m_queuedProjectChanges;
    return true;
}

void CVsmServices::ApplyNextObjectChange() {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::ApplyNextObjectChange");
    if (!m_objectChanges.empty())
        FinishObjectChange(m_objectChanges.begin(), true);
}

void CVsmServices::ApplyNextUnannouncedObjectChange() {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::ApplyNextUnannouncedObjectChange");
    // Deletions are paired with their notices by object id: one whose notice
    // still waits for the host keeps its object until the host has had it.
    IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler();
    for (auto it = m_objectChanges.begin(); it != m_objectChanges.end(); ++it) {
        if (handler && handler->HasDeleteNotice((*it)->GetHead().m_objectId))
            continue;
        FinishObjectChange(it, true);
        return;
    }
}

bool CVsmServices::ApplyQueuedObjectChange(const CId& objectId) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::ApplyQueuedObjectChange");
    for (auto it = m_objectChanges.begin(); it != m_objectChanges.end(); ++it) {
        if ((*it)->GetHead().m_objectId == objectId) {
            FinishObjectChange(it, true);
            return true;
        }
    }
    return false;
}

bool CVsmServices::HasQueuedObjectChange(const CId& objectId) const {
    return std::any_of(m_objectChanges.begin(), m_objectChanges.end(), [&](const auto& change) {
        return change->GetHead().m_objectId == objectId;
    });
}

bool CVsmServices::DiscardQueuedObjectChange(const CId& objectId) {
    for (auto it = m_objectChanges.begin(); it != m_objectChanges.end(); ++it) {
        if ((*it)->GetHead().m_objectId == objectId) {
            FinishObjectChange(it, false);
            return true;
        }
    }
    return false;
}

void CVsmServices::FinishObjectChange(std::deque<std::unique_ptr<CObjectChange>>::iterator change,
                                      bool carryOut) {
    // Off the queue before anything runs: destroying objects may come back here.
    const std::unique_ptr<CObjectChange> taken = std::move(*change);
    m_objectChanges.erase(change);
    if (taken->GetHead().m_classId == INTERNAL_CLSID_VESMAR_PROJECT)
        --m_queuedProjectChanges;
    if (taken->GetKind() != VESMAR_OBJ_DLOAD_DELETE)
        return;
    // Found and destroyed in one change: the host may remove a new project on
    // another thread meanwhile. Nothing here calls into the host.
    const CObjectRegistry::ChangeSection finishing;
    CVqsObject* object = FindObject(taken->GetHead().m_objectId);
    if (!carryOut) {
        // The project may be queued for deletion again.
        if (auto* project = dynamic_cast<CVqsProject*>(object))
            project->SetDeletionQueued(false);
        return;
    }
    VSM_LOG(LOG_LEVEL_INFO, "Applying change -- VESMAR_OBJ_DLOAD_DELETE");
    delete object;
}

bool CVsmServices::HasQueuedProjectChange() {
    return m_queuedProjectChanges.load() > 0;
}

void CVsmServices::QueueDataNotification(const CDataNotificationRecord& record) {
    // A rendering whose media the host was told of already is not told again.
    if (auto* rendering = AnnouncedRendering(record); rendering && rendering->IsMediaAnnounced())
        return;
    StageDataNotification(record);
}

CVqsRendering* CVsmServices::AnnouncedRendering(const CDataNotificationRecord& record) {
    if ((record.m_type != DATA_CREATE_START && record.m_type != DATA_CREATE_COMPLETE) ||
        record.m_classId != CLSID_MEDIA)
        return nullptr;
    return dynamic_cast<CVqsRendering*>(FindLiveObject(record.m_parentId));
}

void CVsmServices::HandToHost(IEventQueueHandler& handler, const CDataNotificationRecord& record) {
    // A rendering's media is announced once, and only once the host is told:
    // a record held by a load that failed, or dropped while posts are not
    // received, leaves the next one to announce it.
    if (CVqsRendering* rendering = AnnouncedRendering(record)) {
        if (rendering->IsMediaAnnounced())
            return;
        rendering->SetMediaAnnounced();
    }
    handler.QueueDataNotification(record);
}

void CVsmServices::StageDataNotification(const CDataNotificationRecord& record) {
    CDataNotificationRecord completed = record;
    if (FillMediaRecord(completed) != VSM_OK)
        return;
    const bool projectDeletion =
        completed.m_type == DATA_DELETE && completed.m_classId == INTERNAL_CLSID_VESMAR_PROJECT;
    if (!IsReceivingPosts() && !projectDeletion)
        return;
    if (m_projectLoadThread.load() == std::this_thread::get_id()) {
        m_heldNotifications.push_back(completed);
        return;
    }
    IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler();
    if (!handler) {
        CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::StageDataNotification");
        VSM_LOG(LOG_LEVEL_ERROR, "No data-notification queue: notification for "
                                     << completed.m_objectId.ToString() << " dropped");
        return;
    }
    HandToHost(*handler, completed);
}

int32_t CVsmServices::FillMediaRecord(CDataNotificationRecord& record) {
    if (record.m_type != DATA_CREATE_START || record.m_classId != CLSID_MEDIA)
        return VSM_OK;
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::FillMediaRecord");
    CVqsObject* object = FindLiveObject(record.m_parentId);
    if (!object) {
        VSM_LOG(LOG_LEVEL_ERROR, "could not find media parent");
        return VSM_E_UNKNOWN;
    }
    CVqsObject* asset = object->GetParent();
    if (!asset) {
        VSM_LOG(LOG_LEVEL_ERROR, "could not get asset for specified rendering");
        return VSM_E_UNKNOWN;
    }
    record.m_relatedId = asset->GetObjectId();
    auto* rendering = dynamic_cast<CVqsRendering*>(object);
    if (!rendering) {
        VSM_LOG(LOG_LEVEL_ERROR, "dynamic cast of rendering failed");
        return VSM_E_UNKNOWN;
    }
    int32_t renderClass = 0;
    if (rendering->GetInt32Property(PROP_REND_CLASS, &renderClass) != VSM_OK)
        renderClass = 0;
    record.m_value = renderClass;
    return VSM_OK;
}

void CVsmServices::DropCurrentProject() {
    CId projectId;
    {
        // A new project the host removes on another thread is not destroyed
        // while its id is read.
        const CObjectRegistry::ReadSection reading;
        CVqsProject* project = CVqsProject::GetActiveProject();
        if (!project)
            return;
        projectId = project->GetObjectId();
    }
    if (!QueueObjectChange(projectId, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT,
                           VESMAR_OBJ_DLOAD_DELETE, nullptr))
        return;
    QueueDataNotification(
        MakeRecord(projectId, INTERNAL_CLSID_VESMAR_PROJECT, CId::NoId(), DATA_DELETE));
    if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
        handler->SendDataNotifications();
}

void CVsmServices::SetActiveProject(const CId& id) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::SetActiveProject");
    CVqsObject* object = FindLiveObject(id);
    if (auto* project = dynamic_cast<CVqsProject*>(object))
        CVqsProject::SetActiveProject(project);
    else if (object)
        VSM_LOG(LOG_LEVEL_ERROR, "Object " << id.ToString() << " is not a project.");
    else
        VSM_LOG(LOG_LEVEL_ERROR, "Object " << id.ToString() << " does not exist.");
}

void CVsmServices::SetProjectUpdatesMode() {
    CServicesCall call("CVsmServices::SetProjectUpdatesMode");
    m_projectUpdatesMode = true;
}
