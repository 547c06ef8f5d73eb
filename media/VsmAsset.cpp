/*
 * Forwards a host's calls on an asset handle to the CVqsAsset behind it. A typical method opens a
 * handle call, resolves the object through it, runs the matching CVqsAsset operation and turns a
 * failing result code into a thrown error with the call's context. Answers are collected in locals
 * and returned only after that check. Plain properties go through HandleProperty instead.
 * CVsmAsset2 and CVsmAsset3 hold no logic: they call back into the CVsmAsset that owns them, and
 * QueryVsmInterface gives them out.
 */
#include "media/VsmAsset.h"

#include "foundation/ErrorCodes.h"
#include "foundation/InterfaceIds.h"
#include "foundation/ObjectClassIds.h"
#include "media/VqsAsset.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleProperty.h"
#include "objectmodel/IObjectServices.h"
#include "persistence/PropertyIds.h"

#include <optional>

using HandleProperty::Entry;

// Opens no handle call of its own. The owner's method does, so a failure is reported under the
// CVsmAsset name whichever interface the host used.
int32_t CVsmAsset2::CancelRendering(RendClassType renderClass) {
    return m_owner->CancelRendering(renderClass);
}

void CVsmAsset2::SetMacOnly() {
    m_owner->SetMacOnly();
}

bool CVsmAsset2::GetMacOnly() {
    return m_owner->GetMacOnly();
}

// Lands in the overload that takes a locator, which reports its failures as RequestMedia2.
void CVsmAsset3::RequestMedia(RendClassType renderClass, const CVsmFileLocator& target) {
    m_owner->RequestMedia(renderClass, target);
}

bool CVsmAsset3::DecompressMedia(RendClassType renderClass, const CVsmFileLocator& target) {
    return m_owner->DecompressMedia(renderClass, target);
}

// Both extensions receive this while the asset is still under construction, so their constructors
// may keep the pointer but must not call through it.
CVsmAsset::CVsmAsset()
    : m_asset2(std::make_unique<CVsmAsset2>(this)), m_asset3(std::make_unique<CVsmAsset3>(this)) {
    LogHandleLifecycle("CVsmAsset::CVsmAsset", "Constructor");
}

CVsmAsset::~CVsmAsset() {
    LogHandleLifecycle("CVsmAsset::~CVsmAsset", "Destructor");
}

void* CVsmAsset::QueryVsmInterface(const CVesmarId& interfaceId) {
    if (void* base = CVsmObject::QueryVsmInterface(interfaceId))
        return base;
    // The cast comes before the conversion to void*, which loses the type: the host casts the
    // result back to the interface, so the address must be that of the interface part. The handle
    // keeps ownership, so the pointer is valid only as long as the handle lives.
    if (interfaceId == IID_VESMAR_ASSET2)
        return static_cast<IVsmAsset2*>(m_asset2.get());
    if (interfaceId == IID_VESMAR_ASSET3)
        return static_cast<IVsmAsset3*>(m_asset3.get());
    return nullptr;
}

const CVesmarId CVsmAsset::GetClassId() const {
    return CLSID_VESMAR_ASSET;
}

// The property accessors need only the handle, a name for the call and a property id; no CVqsAsset
// method takes part.
CVesmarId CVsmAsset::GetDataKind() {
    return HandleProperty::GetId(*this, "CVsmAsset::GetDataKind", PROP_DATA_KIND);
}

void CVsmAsset::SetDataKind(const CVesmarId& dataKind) {
    HandleProperty::SetId(*this, "CVsmAsset::SetDataKind", PROP_DATA_KIND, dataKind,
                          Entry::WithValue);
}

RendPostFlagsType CVsmAsset::GetAssetPostFlags() {
    return HandleProperty::GetInt32(*this, "CVsmAsset::GetPostFlags", PROP_POST_FLAGS);
}

void CVsmAsset::SetPostFlags(RendPostFlagsType flags) {
    HandleProperty::SetInt32(*this, "CVsmAsset::SetPostFlags", PROP_POST_FLAGS, flags,
                             Entry::WithValue);
}

bool CVsmAsset::IsFileBased() {
    return HandleProperty::GetBool(*this, "CVsmAsset::IsFileBased", PROP_IS_FILE_BASED);
}

bool CVsmAsset::IsMediaLocal(RendClassType renderClass, RendStateType state) {
    // The arguments after the name only describe the call; the operation gets its own copies
    // below.
    CHandleCall call(*this, "CVsmAsset::IsMediaLocal", renderClass, ' ', state);
    bool local = false;
    VSM_HANDLE_CHECK(call,
                     VSM_HANDLE_OBJECT(call, CVqsAsset).IsMediaLocal(renderClass, state, &local));
    return local;
}

bool CVsmAsset::IsRenderingPending(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::IsRenderingPending", renderClass);
    bool pending = false;
    VSM_HANDLE_CHECK(call,
                     VSM_HANDLE_OBJECT(call, CVqsAsset).IsRenderingPending(renderClass, &pending));
    return pending;
}

// Source media may make the asset's source rendering.
void CVsmAsset::SetSourceMedia(const void* data, int32_t size) {
    // Methods that edit the asset's media, formats or renderings open the changing kind of call.
    // Requesting, compressing, decompressing and cancelling open the plain one.
    CChangingHandleCall call(*this, "CVsmAsset::SetSourceMedia", " - RAM-based");
    // Both overloads share one name, so the memory variant sets a context of its own to tell its
    // failures from those of the file variant.
    call.SetContext("CVsmAsset::SetSourceMedia (RAM-based)");
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset)
                               .SetSourceMediaRam(ASSET_SOURCE_REND_CLASS,
                                                  ASSET_DECOMPRESSED_REND_STATE, data, size));
}

void CVsmAsset::SetSourceMedia(const CVsmFileLocator& file) {
    CChangingHandleCall call(*this, "CVsmAsset::SetSourceMedia", " - File-based");
    // The class and state are fixed: source media is kept decompressed, the same state
    // CVqsRendering::GetReceivedMediaState gives for the source class.
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset)
                               .SetSourceMediaFile(ASSET_SOURCE_REND_CLASS,
                                                   ASSET_DECOMPRESSED_REND_STATE, &file));
}

CVsmFileLocator CVsmAsset::GetMedia(RendClassType renderClass, RendStateType state) {
    CHandleCall call(*this, "CVsmAsset::GetMedia", ' ', renderClass, ' ', state);
    CVsmFileLocator media;
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset).GetMedia(renderClass, state, &media));
    return media;
}

void CVsmAsset::GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                             int32_t& size) {
    // This call stays open while GetMediaSize below opens a second one on the same handle, so
    // handle calls must be able to nest on one thread.
    CHandleCall call(*this, "CVsmAsset::GetMediaCopy", ' ', renderClass, ' ', state);
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    // Asked as a host would ask it: its failure leaves with its own context.
    int32_t length = static_cast<IVsmAsset*>(this)->GetMediaSize(renderClass, state);
    // For empty media the copy is skipped and *data is left as the caller passed it, so a host
    // must look at size before it uses the pointer.
    if (length > 0) {
        // Goes in as the expected size, because CVqsRendering::GetMediaCopy refuses any other.
        // With 500 bytes in memory, 500 goes in, a block comes back and size becomes 500; with a
        // 500-byte file the pointer is null and size is still 500.
        int32_t copied = length;
        VSM_HANDLE_CHECK(call, asset.GetMediaCopy(renderClass, state, data, &copied));
        // Media kept in a file has no bytes to copy: the pointer comes back
        // null and the size stays the file's, which the host reads it by.
        if (*data)
            length = copied;
    }
    // Written last, so a failure above leaves the caller's size unchanged.
    size = length;
}

int32_t CVsmAsset::GetMediaSize(RendClassType renderClass, RendStateType state) {
    CHandleCall call(*this, "CVsmAsset::GetMediaSize", ' ', renderClass, ' ', state);
    int32_t size = 0;
    VSM_HANDLE_CHECK(call,
                     VSM_HANDLE_OBJECT(call, CVqsAsset).GetMediaSize(renderClass, state, &size));
    return size;
}

tm CVsmAsset::GetMediaDate() {
    CHandleCall call(*this, "CVsmAsset::GetMediaDate");
    tm date{};
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset).GetMediaDate(&date, true));
    return date;
}

void CVsmAsset::SetMediaFormat(RendClassType renderClass, RendStateType state,
                               const CVsmMediaFormat& format) {
    CChangingHandleCall call(*this, "CVsmAsset::SetMediaFormat", ' ', renderClass, ' ', state);
    VSM_HANDLE_CHECK(
        call, VSM_HANDLE_OBJECT(call, CVqsAsset).SetMediaFormat(renderClass, state, &format));
}

void CVsmAsset::GetMediaFormat(RendClassType renderClass, RendStateType state,
                               CVsmMediaFormat* buffer, int32_t& size) {
    // Unlike the other getters, this one hands the caller's own size to the asset rather than a
    // local, which is what lets the length survive a failure.
    CHandleCall call(*this, "CVsmAsset::GetMediaFormat", ' ', renderClass, ' ', state);
    // The format's length reaches size before a failure is thrown, so that a
    // host can size its buffer and ask again.
    VSM_HANDLE_CHECK(
        call, VSM_HANDLE_OBJECT(call, CVqsAsset).GetMediaFormat(renderClass, state, buffer, &size));
}

void CVsmAsset::RequestMedia(RendClassType renderClass) {
    CId asset = CId::NoId();
    // Media already here is reported through the command queue once the call
    // holds its object no longer: the queue's commands make and destroy
    // objects, and the host's callbacks may wait for its other threads' handle
    // calls. On the services' thread the report runs at once; another thread's
    // is handed to that thread. The facade the call found is held meanwhile,
    // so that a deletion of the services on another thread waits for it.
    std::optional<CHandleServicesHold> report;
    {
        CHandleCall call(*this, "CVsmAsset::RequestMedia", ' ', renderClass);
        CVqsAsset& object = VSM_HANDLE_OBJECT(call, CVqsAsset);
        // Copied out now because the report below runs after the call, and with it the hold on the
        // object, has ended.
        asset = object.GetObjectId();
        bool alreadyHere = false;
        VSM_HANDLE_CHECK(call, ResultOrOutOfMemory([&] {
                             return object.RequestMediaUnreported(renderClass, &alreadyHere);
                         }));
        // The hold is taken while the call is still open, so the two overlap. Taken after the
        // closing brace, it would leave a gap in which the services could be deleted.
        if (alreadyHere)
            report.emplace();
    }
    // The optional is empty when the media was not here yet, and Get gives null when there is no
    // facade to report to; in both cases nothing is queued.
    if (report && report->Get())
        report->Get()->QueueMediaDownloaded(asset, renderClass);
}

// Sorts a result three ways: a negative code, such as 0x88140119 read as a signed number, fails
// under the caller's own call; VSM_OK gives true; another success code gives false. Hosts
// therefore see false as an answer, not as an error.
bool CVsmAsset::RenderingRequested(const CHandleCall& call, int32_t result) {
    if (result < 0)
        VSM_HANDLE_FAIL(call, result);
    return result == VSM_OK;
}

bool CVsmAsset::CompressMedia(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::CompressMedia", ' ', renderClass);
    // No plug-in compresses to the lossless class from here: refused before
    // the asset is consulted.
    if (renderClass == ASSET_NO_LOSS_REND_CLASS)
        VSM_HANDLE_FAIL(call, VSM_E_PLUGIN_NOT_FOUND);
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    return RenderingRequested(
        call, ResultOrOutOfMemory([&] { return asset.CompressMedia(renderClass); }));
}

// Has no early refusal like the one in CompressMedia: the lossless class is passed on too, and the
// asset decides.
bool CVsmAsset::DecompressMedia(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::DecompressMedia", ' ', renderClass);
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    return RenderingRequested(
        call, ResultOrOutOfMemory([&] { return asset.DecompressMedia(renderClass); }));
}

bool CVsmAsset::DecompressMedia(RendClassType renderClass, const CVsmFileLocator& target) {
    // The "2 " continues the name, so the call's description reads DecompressMedia2 and differs
    // from the overload without a target.
    CHandleCall call(*this, "CVsmAsset::DecompressMedia", "2 ", renderClass, ' ', target.GetPath());
    call.SetContext("CVsmAsset::DecompressMedia2");
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    return RenderingRequested(call, ResultOrOutOfMemory([&] {
                                  return asset.DecompressMediaToLocator(renderClass, &target);
                              }));
}

// Clears one state of one class, whereas RemoveRendering names a whole class and takes no state.
void CVsmAsset::DeleteLocalMedia(RendClassType renderClass, RendStateType state) {
    CChangingHandleCall call(*this, "CVsmAsset::DeleteLocalMedia", ' ', renderClass, ' ', state);
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset).DeleteLocalMedia(renderClass, state));
}

bool CVsmAsset::HasRendering(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::HasRendering", renderClass);
    bool has = false;
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset).HasRendering(renderClass, &has));
    return has;
}

void CVsmAsset::RemoveRendering(RendClassType renderClass) {
    CChangingHandleCall call(*this, "CVsmAsset::RemoveRendering", renderClass);
    VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsAsset).RemoveRendering(renderClass));
}

bool CVsmAsset::HasCompressedMedia(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::HasCompressedMedia", renderClass);
    bool has = false;
    VSM_HANDLE_CHECK(call,
                     VSM_HANDLE_OBJECT(call, CVqsAsset).HasCompressedMedia(renderClass, &has));
    return has;
}

bool CVsmAsset::HasDecompressedMedia(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::HasDecompressedMedia", renderClass);
    bool has = false;
    VSM_HANDLE_CHECK(call,
                     VSM_HANDLE_OBJECT(call, CVqsAsset).HasDecompressedMedia(renderClass, &has));
    return has;
}

RendAssetFlagsType CVsmAsset::GetAssetFlags() {
    return HandleProperty::GetInt32(*this, "CVsmAsset::GetAssetFlags", PROP_ASSET_FLAGS);
}

void CVsmAsset::SetAssetFlags(RendAssetFlagsType flags) {
    HandleProperty::SetInt32(*this, "CVsmAsset::SetAssetFlags", PROP_ASSET_FLAGS, flags,
                             Entry::WithValue);
}

int32_t CVsmAsset::CancelRendering(RendClassType renderClass) {
    CHandleCall call(*this, "CVsmAsset::CancelRendering", ' ', renderClass);
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    // Kept in a local because it is needed twice: the check throws on a failure, and the caller
    // gets the success code itself rather than a bool, so different success codes stay
    // distinguishable.
    const int32_t answer = ResultOrOutOfMemory([&] { return asset.CancelRendering(renderClass); });
    VSM_HANDLE_CHECK(call, answer);
    return answer;
}

// Can only switch the property on; neither this class nor CVsmAsset2 offers a way to clear it.
void CVsmAsset::SetMacOnly() {
    HandleProperty::SetBool(*this, "CVsmAsset::SetMacOnly", PROP_MAC_ONLY, true);
}

bool CVsmAsset::GetMacOnly() {
    return HandleProperty::GetBool(*this, "CVsmAsset::GetMacOnly", PROP_MAC_ONLY);
}

// Queues no report for media that is already here, as the overload without a locator does; the
// result of RequestMediaToLocator is only checked.
void CVsmAsset::RequestMedia(RendClassType renderClass, const CVsmFileLocator& folder) {
    CHandleCall call(*this, "CVsmAsset::RequestMedia", "2 ", renderClass, ' ', folder.GetPath());
    call.SetContext("CVsmAsset::RequestMedia2");
    CVqsAsset& asset = VSM_HANDLE_OBJECT(call, CVqsAsset);
    VSM_HANDLE_CHECK(call, ResultOrOutOfMemory(
                               [&] { return asset.RequestMediaToLocator(renderClass, &folder); }));
}
