/*
 * Implements the root of a project tree. Four kinds of children are created, walked and counted
 * through inherited helpers, told apart by class id, and each kind has a walk of its own, so
 * stepping through clips does not move a walk over assets. The project also holds its cache
 * folder, which reaches the cache services on two paths: when the folder is set and when the
 * project becomes the active one. A single file-level pointer names the active project, and that
 * project's destructor clears it.
 */
#include "objectmodel/VqsProject.h"

#include "cache/CacheServices.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsCustomObject.h"

namespace {

// Not an owning pointer: nothing here deletes through it, and the destructor resets it so that it
// does not outlive its project.
CVqsProject* s_activeProject = nullptr;

// The session number the cache folder is remembered under; 0 without session
// information.
int32_t CurrentSessionNumber() {
    IObjectServices* services = GetObjectServices();
    return services ? services->GetCurrentSessionNumber() : 0;
}

} // namespace

// The walks are members, so the addresses handed over stay valid for as long as the project
// exists.
CVqsProject::CVqsProject() {
    AddWalk(&m_assetWalk);
    AddWalk(&m_clipWalk);
    AddWalk(&m_arrangementWalk);
    AddWalk(&m_customObjectWalk);
}

CVqsProject::~CVqsProject() {
    // Destroying a project that is not the active one must leave the active one in place, hence
    // the comparison.
    if (s_activeProject == this)
        s_activeProject = nullptr;
}

CId CVqsProject::GetClassId() {
    return INTERNAL_CLSID_VESMAR_PROJECT;
}

int32_t CVqsProject::Remove() {
    if (GetNewState() != kNew)
        return VSM_E_NO_LONGER_SUPPORTED;
    return CVqsObject::Remove();
}

CVqsObject* CVqsProject::GetRoot() {
    return this;
}

int32_t CVqsProject::CreateAsset(CVqsAsset** out) {
    CVqsObject* child = nullptr;
    // A null out is handed on as null, so the refusal is left to CreateAssetObject. The write
    // below relies on a non-zero result in that case.
    if (const int32_t result = CreateAssetObject(out ? &child : nullptr))
        return result;
    *out = child->AsAsset();
    // When the new child is not an asset, the caller gets VSM_E_CAST together with a null pointer.
    return *out ? VSM_OK : VSM_E_CAST;
}

int32_t CVqsProject::CreateAssetObject(CVqsObject** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_ASSET, false, out);
}

int32_t CVqsProject::GetFirstAssetId(CId* out) {
    // The last argument tells the first step from a following one. Both asset calls use
    // m_assetWalk, so two callers stepping through the assets of one project share a single
    // position.
    return WalkStep(&INTERNAL_CLSID_VESMAR_ASSET, out, m_assetWalk, true);
}

int32_t CVqsProject::GetNextAssetId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_ASSET, out, m_assetWalk, false);
}

int32_t CVqsProject::GetNumberOfAssets(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_ASSET, out);
}

int32_t CVqsProject::CreateClip(CVqsClip** out) {
    // The helper takes the typed pointer itself, so the separate cast of CreateAsset is not needed
    // here.
    return CreateChildOf(INTERNAL_CLSID_VESMAR_CLIP, false, out);
}

int32_t CVqsProject::GetFirstClipId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CLIP, out, m_clipWalk, true);
}

int32_t CVqsProject::GetNextClipId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CLIP, out, m_clipWalk, false);
}

int32_t CVqsProject::GetNumberOfClips(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_CLIP, out);
}

int32_t CVqsProject::CreateArrangement(CVqsArrangement** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_ARRANGEMENT, false, out);
}

int32_t CVqsProject::GetFirstArrangementId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_ARRANGEMENT, out, m_arrangementWalk, true);
}

int32_t CVqsProject::GetNextArrangementId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_ARRANGEMENT, out, m_arrangementWalk, false);
}

int32_t CVqsProject::GetNumberOfArrangements(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_ARRANGEMENT, out);
}

int32_t CVqsProject::CreateCustomObject(CVqsCustomObject** out) {
    return CreateChildOf(INTERNAL_CLSID_VESMAR_CUSTOM, false, out);
}

int32_t CVqsProject::GetFirstCustomObjectId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CUSTOM, out, m_customObjectWalk, true);
}

int32_t CVqsProject::GetNextCustomObjectId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_CUSTOM, out, m_customObjectWalk, false);
}

int32_t CVqsProject::GetNumberOfCustomObjects(int32_t* out) {
    return CountOf(&INTERNAL_CLSID_VESMAR_CUSTOM, out);
}

int32_t CVqsProject::GetProjectFolder(CVsmFileLocator* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    *out = m_projectFolder;
    return VSM_OK;
}

int32_t CVqsProject::SetProjectFolder(const CVsmFileLocator* folder) {
    CLogScope scope(LOG_SOURCE_API, "CVqsServices::SetCacheFolder");
    if (!folder)
        return VSM_E_NULL_POINTER;
    // A folder whose tree cannot be made leaves the earlier one in force.
    if (const int32_t result =
            CCacheServices::SetProjectCacheDirectory(CurrentSessionNumber(), *folder))
        return result;
    // Stored only once the cache services have accepted the folder, and before the children are
    // told, so that a child asking the project for its folder then finds the new one.
    m_projectFolder = *folder;
    SetUpAssetLocators();
    return VSM_OK;
}

void CVqsProject::SetUpAssetLocators() {
    // Walks the children directly: the asset walk is the host's.
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        // Children of every kind are told, not just assets. Those flagged deleted can still be
        // among the children and are passed over.
        if (!child->IsFlaggedDeleted())
            child->ProjectFolderChanged();
    }
}

CVqsProject* CVqsProject::GetActiveProject() {
    return s_activeProject;
}

void CVqsProject::SetActiveProject(CVqsProject* project) {
    // The project's folder is chosen, and a new project removed, by handle
    // calls on other threads: they wait while the pointer changes and the
    // folder is read.
    const CObjectRegistry::ChangeSection activating;
    // Set ahead of the null check, so passing null leaves no project active and does not touch the
    // cache folder.
    s_activeProject = project;
    if (!project)
        return;
    // Starts as zeros so that the id has a defined value even if the read leaves it untouched.
    CId id(0, 0, 0, 0);
    project->GetVesmarIdProperty(PROP_OBJECT_ID, &id);
    CCacheServices::RestoreProjectCacheFolder(id, CurrentSessionNumber(), project->m_projectFolder);
}

void CVqsProject::SkipDestroyedAsset(CVqsObject* asset) {
    // Each kind of child has its own method of this sort, because a walk visits one class and only
    // that walk can be standing on the child.
    SkipDestroyed(m_assetWalk, asset);
}

void CVqsProject::SkipDestroyedClip(CVqsObject* clip) {
    SkipDestroyed(m_clipWalk, clip);
}

void CVqsProject::SkipDestroyedArrangement(CVqsObject* arrangement) {
    SkipDestroyed(m_arrangementWalk, arrangement);
}

void CVqsProject::SkipDestroyedCustomObject(CVqsObject* customObject) {
    SkipDestroyed(m_customObjectWalk, customObject);
}
