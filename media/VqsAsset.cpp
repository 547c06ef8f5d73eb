// The asset itself: its renderings, their post flags, and its removal.
#include "media/VqsAsset.h"

#include "cache/CacheServices.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "media/AwaitedRequests.h"
#include "media/VqsAssetShared.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsProject.h"
#include "persistence/PropertyCallbacks.h"

#include <bit>

namespace vsm::media {

bool IsPendingClass(RendClassType renderClass) {
    return renderClass >= kFirstClass && renderClass <= kLastClass;
}

// Class 1 gives 1, class 3 gives 1 << 2 = 4. Class 0 would make the shift count invalid, so the
// class has to pass IsPendingClass first, as in CopyPostFlag.
uint32_t PendingBit(RendClassType renderClass) {
    return 1u << (renderClass - 1);
}

// "/a/b.jpg" gives "b.jpg"; a path ending in a slash gives an empty name.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int32_t CheckNamedFolder(const CVsmFileLocator* folder) {
    if (!folder)
        return VSM_E_NULL_POINTER;
    if (folder->IsCut())
        return VSM_E_FILE_NAME;
    std::string path = folder->GetPath();
    // FileNameOf needs the last folder's name, so "/a/b//" is cut to "/a/b". A lone "/" is kept
    // and yields an empty name.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (!CCacheServices::FolderExists(*folder) ||
        !CCacheServices::IsValidFileName(FileNameOf(path)))
        return VSM_E_BAD_FILE_NAME_CHARACTERS;
    return VSM_OK;
}

} // namespace vsm::media

using vsm::media::IsPendingClass;
using vsm::media::kFirstClass;
using vsm::media::kLastClass;
using vsm::media::PendingBit;

namespace {

// The library passes the asset's post flags on to its renderings whenever
// they change.
void OnPostFlagsSet(CPersistent* owner, int32_t flags) {
    // The hook is handed a general persistent owner; one that is no asset is passed over.
    if (auto* asset = dynamic_cast<CVqsAsset*>(owner))
        asset->ApplyPostFlags(flags);
}

} // namespace

CVqsAsset::CVqsAsset() {
    AddWalk(&m_renderingWalk);
    // The hook belongs to the property class and not to this asset, which is why OnPostFlagsSet
    // has to find the asset from its owner argument.
    CPostFlagsProp::SetRenderingHook(&OnPostFlagsSet);
}

void CVqsAsset::OnFlaggedDeleted() {
    {
        // The pending bits and the request list are cleared under one lock, so no other holder of
        // it sees one without the other. The lock is released before the renderings are called.
        const std::lock_guard lock(m_requestsLock);
        SetPending(0);
        m_requests.clear();
    }
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position))
        if (auto* rendering = dynamic_cast<CVqsRendering*>(child))
            rendering->ForgetDownloadTargets();
}

CVqsAsset::~CVqsAsset() {
    // Its requests wait for nothing any more.
    vsm::media::CountAwaitedRequests(-std::popcount(m_pending));
    // An asset whose parent is no project has nobody to tell.
    if (auto* project = dynamic_cast<CVqsProject*>(GetParent()))
        project->SkipDestroyedAsset(this);
}

CId CVqsAsset::GetClassId() {
    return INTERNAL_CLSID_VESMAR_ASSET;
}

// Counterpart of the call the asset's destructor makes on its project: the host's walk must not be
// left standing on a destroyed rendering.
void CVqsAsset::SkipDestroyedRendering(CVqsObject* rendering) {
    SkipDestroyed(m_renderingWalk, rendering);
}

// An asset that is not under a project gets the same code as one whose project has no folder.
int32_t CVqsAsset::CheckFolder() {
    auto* project = dynamic_cast<CVqsProject*>(GetRoot());
    return project && project->HasProjectFolder() ? VSM_OK : VSM_E_NO_CACHE_FOLDER;
}

int32_t CVqsAsset::CheckRequestFolder() {
    if (const int32_t result = CheckFolder())
        return result;
    return CCacheServices::GetCacheRoot().IsEmpty() ? VSM_E_NO_CACHE_FOLDER : VSM_OK;
}

bool CVqsAsset::IsFileBased() {
    // The call's result is ignored, so an asset whose property cannot be read counts as file
    // based.
    bool fileBased = true;
    GetBoolProperty(PROP_IS_FILE_BASED, &fileBased);
    return fileBased;
}

void CVqsAsset::CopyPostFlag(CVqsRendering& rendering, RendClassType renderClass,
                             RendPostFlagsType flags) {
    // With flags 5 (bits 1 and 4), classes 1 and 3 are posted and class 2 is not. A class outside
    // the range has its property set to false, so no earlier true stays behind.
    const bool post = IsPendingClass(renderClass) && (flags & PendingBit(renderClass)) != 0;
    rendering.SetBoolProperty(PROP_POST_RENDERING, post);
}

RendPostFlagsType CVqsAsset::GetPostFlags() {
    int32_t flags = 0;
    GetInt32Property(PROP_POST_FLAGS, &flags);
    return flags;
}

int32_t CVqsAsset::ApplyPostFlags() {
    return ApplyPostFlags(GetPostFlags());
}

// Takes the flags as an argument so that the hook can pass on the value it was given; the overload
// without one reads the stored property. Classes without a live rendering are skipped.
int32_t CVqsAsset::ApplyPostFlags(RendPostFlagsType flags) {
    for (RendClassType renderClass = kFirstClass; renderClass <= kLastClass; ++renderClass) {
        if (CVqsRendering* rendering = GetRendering(renderClass))
            CopyPostFlag(*rendering, renderClass, flags);
    }
    return VSM_OK;
}

int32_t CVqsAsset::CreateRendering(CVqsRendering** out) {
    // Checked first, so nothing is created without a project folder; the asset is marked modified
    // only once the child exists.
    if (const int32_t result = CheckFolder())
        return result;
    if (const int32_t result =
            CreateChildOf<CVqsRendering>(INTERNAL_CLSID_VESMAR_RENDERING, true, out))
        return result;
    SetModified(true);
    return VSM_OK;
}

// Shares m_renderingWalk with GetNextRenderingId, and only the last argument differs. An asset
// thus has one such walk at a time: starting a second inside a loop displaces the first.
int32_t CVqsAsset::GetFirstRenderingId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_RENDERING, out, m_renderingWalk, true);
}

int32_t CVqsAsset::GetNextRenderingId(CId* out) {
    return WalkStep(&INTERNAL_CLSID_VESMAR_RENDERING, out, m_renderingWalk, false);
}

int32_t CVqsAsset::GetNumberOfRenderings(int32_t* out) {
    // Tested before the pointer: a deleted asset answers with its deletion code even when out is
    // null.
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!out)
        return VSM_E_NULL_POINTER;
    *out = CountChildren();
    return VSM_OK;
}

CVqsRendering* CVqsAsset::GetRendering(RendClassType renderClass) {
    // Walks the children directly: the rendering walk is the host's.
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (!rendering || rendering->IsFlaggedDeleted())
            continue;
        // Reset for each child, so one whose class cannot be read counts as undefined and does not
        // inherit the class of the child before it.
        int32_t childClass = ASSET_UNDEFINED_REND_CLASS;
        rendering->GetInt32Property(PROP_REND_CLASS, &childClass);
        if (childClass == renderClass)
            return rendering;
    }
    return nullptr;
}

// Unlike GetRendering, returns the first child of the class even if it is flagged deleted, and so
// possibly ahead of a live one that follows it.
CVqsRendering* CVqsAsset::FindRenderingIncludingDeleted(RendClassType renderClass) {
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (rendering && rendering->GetClass() == renderClass)
            return rendering;
    }
    return nullptr;
}

std::string CVqsAsset::GetSourceFileName() {
    char* name = nullptr;
    // The property hands out an allocated string. It is copied and then freed here, so the caller
    // owns only the returned text; a null name becomes an empty one.
    CPersistent::GetStringProperty(PROP_SOURCE_FILE_NAME, &name);
    std::string text = name ? name : "";
    VsmDeallocate(name);
    return text;
}

int32_t CVqsAsset::HasRendering(RendClassType renderClass, bool* out) {
    if (!out)
        return VSM_E_NULL_POINTER;
    *out = GetRendering(renderClass) != nullptr;
    return VSM_OK;
}

int32_t CVqsAsset::RemoveRendering(RendClassType renderClass) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (renderClass == ASSET_UNDEFINED_REND_CLASS)
        return VSM_E_UNDEFINED_RENDERING;
    // A rendering already flagged deleted is not found here, so removing it again answers as for a
    // missing one, unless another live rendering has the same class.
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering)
        return VSM_E_OBJECT_NOT_FOUND;
    const int32_t result = rendering->MarkDeleted();
    if (result == VSM_OK)
        SetModified(true);
    return result;
}

int32_t CVqsAsset::Reserved(int32_t) {
    return VSM_OK;
}

int32_t CVqsAsset::OnMediaFileSet(const CVsmFileLocator&) {
    return VSM_OK;
}

void CVqsAsset::SetUpRenderingLocators() {
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position)) {
        auto* rendering = dynamic_cast<CVqsRendering*>(child);
        if (rendering && !rendering->IsFlaggedDeleted())
            rendering->SetUpDataLocators();
    }
}

bool CVqsAsset::IsValidFileName(const std::string& path) {
    return CCacheServices::IsValidFileName(path);
}

int32_t CVqsAsset::Remove() {
    // Pending requests are cancelled first; if that fails, the base class removes nothing.
    if (const int32_t result = PrepareRemoval())
        return result;
    return CVqsObject::Remove();
}

// Stops at the first failure without restoring anything: if cancelling the preview fails, a
// standard request cancelled just before it stays cancelled although the asset is not removed.
int32_t CVqsAsset::PrepareRemoval() {
    for (const RendClassType renderClass :
         {ASSET_STANDARD_REND_CLASS, ASSET_PREVIEW_REND_CLASS, ASSET_NO_LOSS_REND_CLASS}) {
        bool pending = false;
        if (const int32_t result = IsRenderingPending(renderClass, &pending))
            return result;
        if (pending) {
            if (const int32_t result = CancelRendering(renderClass))
                return result;
        }
    }
    return VSM_OK;
}
