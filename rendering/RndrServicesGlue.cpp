/*
 * Turns compression, decompression and cancel messages into calls on the rendering services, and
 * reports through the events stub how tasks ended. A request is read whole and its target checked;
 * then Start hands a task record to the services and files an asset task under the new task id.
 * The completion callback finds the process-wide instance, whose Complete takes that asset task
 * out again, sends the result or the failure and deletes the task. m_lock guards the map of asset
 * tasks, and m_starting keeps a completion from looking for one before it is filed.
 */
#include "rendering/RndrServicesGlue.h"

#include "channel/CmdBlockReader.h"
#include "channel/MediaRequestMsg.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "persistence/DataLocator.h"
#include "rendering/IRndrServices.h"
#include "rendering/RndrCodes.h"
#include "rendering/RndrPlugInList.h"
#include "transport/IVqsControlServicesEvents.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest wait for m_lock; a caller that runs into it gives up its step instead of blocking a
// message or worker thread for good.
constexpr int32_t kLockMilliseconds = 5000;
constexpr int32_t kCompletionGrowth = 8192;
constexpr int32_t kCancelAllBlockSize = 16;

std::mutex s_glueMutex;
// Shared, so that a completion callback can hold the instance while it is being replaced or
// deleted.
std::shared_ptr<CRndrServicesGlue> s_glue;

// Used for log lines only; a class outside 1 to 4 gets the undefined name and is not refused here.
const char* ClassName(int32_t renderClass) {
    switch (renderClass) {
    case 1:
        return "ASSET_SOURCE_REND_CLASS";
    case 2:
        return "ASSET_STANDARD_REND_CLASS";
    case 3:
        return "ASSET_PREVIEW_REND_CLASS";
    case 4:
        return "ASSET_NO_LOSS_REND_CLASS";
    default:
        return "ASSET_UNDEFINED_REND_CLASS";
    }
}

// These two deleters let unique_ptr free blocks that must go back through their own delete
// functions, on early returns as well.
struct FreeParameters {
    void operator()(RenderParameters* block) const { DeleteRenderParameters(block); }
};
struct FreeFormat {
    void operator()(CVsmMediaFormat* format) const { CVsmMediaFormat::Delete(format); }
};
using OwnedParameters = std::unique_ptr<RenderParameters, FreeParameters>;
using OwnedFormat = std::unique_ptr<CVsmMediaFormat, FreeFormat>;

// Stamps the locator with the current time in UTC, not with the file's own time. A path that the
// locator refuses or would shorten is an error, since a cut path would name another file.
int32_t MakeLocator(const std::string& path, DataLocator& locator) {
    const time_t now = time(nullptr);
    gmtime_r(&now, &locator.modificationTime);
    if (!locator.path.SetPath(path.c_str()) || locator.path.IsCut())
        return VSM_E_FILE_NAME;
    return 0;
}

// The library makes an empty file as the target before it asks. Anything
// else (a path that is not absolute or climbs out of its folder, a link, a
// folder, a file with contents or of another user, a second name of a file
// kept elsewhere) is not ours to write.
bool IsTargetTheLibraryMade(const std::string& path) {
    // Only a whole ".." component is refused: "/a/../b" and "/a/.." fail, while "/a..b/c" passes.
    if (path.empty() || path.front() != '/' || path.find("/../") != std::string::npos ||
        path.ends_with("/.."))
        return false;
    // lstat does not follow a link in the last component, so a link is seen as itself and fails
    // the regular-file test.
    struct stat target {};
    return lstat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
           target.st_uid == geteuid() && target.st_size == 0 && target.st_nlink == 1;
}

// "/media/a.wav" gives "a.wav"; a path without a slash comes back whole.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// What a 200 or 201 payload holds, read whole and checked before anything is
// done with it.
struct CRndrServicesGlue::Request {
    int32_t renderClass = 0;
    CId assetId{0, 0, 0, 0};
    CId dataKind{0, 0, 0, 0};
    std::string sourcePath;
    std::string targetPath;
    // Decompression only.
    CId renderingId{0, 0, 0, 0};
    // For decompression this comes with the request. Compression leaves it blank and keeps its
    // chosen plug-in in the asset task instead.
    PlugInDescriptor plugIn{CVesmarId(0, 0, 0, 0), "", "", ""};
    OwnedParameters parameters;
    OwnedFormat compressedFormat;
    // The uncompressed side in both directions: the output of a decompression, and the input of a
    // compression, where SelectRenderParameters supplies it.
    OwnedFormat decompressedFormat;
    // Locators of the task record; they must outlive the start of the task.
    DataLocator source;
    DataLocator destination;

    // Fills the request from the block; the result is the refusal's code.
    // Takes the block over: a block that is not the request's exact layout
    // (24 bytes, payload flagged) is refused.
    static int32_t Read(CVsmMsg* block, int32_t code, bool decompress, Request& request) {
        const CCmdBlockReader reader(
            block, code, sizeof(CMediaRequestMsg), CCmdBlockReader::PayloadWords::Flagged,
            "CRndrServicesGlue::Request::Read", CCmdBlockReader::Refusal::ResultKept);
        if (reader.IsRefused())
            return reader.Result();
        // An empty payload is refused here, so the size is above zero when it is converted to
        // unsigned and allocated.
        if (!reader.Payload() || reader.PayloadSize() <= 0)
            return VSM_E_OBJECT_MODEL;
        const auto size = static_cast<uint32_t>(reader.PayloadSize());
        void* copy = std::malloc(size);
        if (!copy)
            return VSM_E_OUT_OF_MEMORY;
        std::memcpy(copy, reader.Payload(), size);
        CPersistentMemoryBuffer store(copy, size);
        // The order of these reads is the message layout and must match the sender. It differs
        // from the reply written in Complete, which puts the asset id and rendering id before the
        // class.
        store >> request.renderClass >> request.assetId >> request.dataKind >> request.sourcePath >>
            request.targetPath;
        if (decompress) {
            CId plugInId(0, 0, 0, 0);
            RenderParameters* parameters = nullptr;
            CVsmMediaFormat* compressed = nullptr;
            CVsmMediaFormat* decompressed = nullptr;
            store >> request.renderingId >> plugInId >> request.plugIn.name >>
                request.plugIn.description >> request.plugIn.version >> parameters;
            // Each raw pointer gets its owner right after it is read, so a later failure in the
            // stream still frees the blocks already made.
            request.parameters.reset(parameters);
            store >> compressed;
            request.compressedFormat.reset(compressed);
            store >> decompressed;
            request.decompressedFormat.reset(decompressed);
            request.plugIn.id = plugInId;
            if (!request.parameters || !request.compressedFormat || !request.decompressedFormat)
                return VSM_E_OBJECT_MODEL;
        }
        // Stream errors are checked once, after the last read; until then the fields may be
        // incomplete, and no caller uses them unless the result is 0.
        if (store.IsFailed() || request.sourcePath.empty() || request.targetPath.empty())
            return VSM_E_OBJECT_MODEL;
        return 0;
    }
};

CRndrServicesGlue::CRndrServicesGlue(IVqsControlServicesEvents* stub)
    : CMsgHandler(HANDLER_RENDERING), m_stub(stub) {
    using Glue = CRndrServicesGlue;
    RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(this, &Glue::CompressMedia));
    RegisterToRcv(MSG_DECOMPRESS_MEDIA, MsgCallback(this, &Glue::MungeMedia));
    RegisterToRcv(MSG_CANCEL_RENDERING, MsgCallback(this, &Glue::CancelMedia));
    RegisterToRcv(MSG_CANCEL_ALL_RENDERING, MsgCallback(this, &Glue::CancelAllMedia));
}

CRndrServicesGlue::~CRndrServicesGlue() {
    // Cleared only while it still names this object. When a new glue replaces an old one, the new
    // owner is set before the old object is destroyed, and an unconditional reset would wipe out
    // the new one.
    if (GetRndrTaskOwner() == this)
        SetRndrTaskOwner(nullptr);
}

int32_t CRndrServicesGlue::CompressMedia(CVsmMsg* block) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrServicesGlue::CompressMedia");
    Request request;
    if (const int32_t refused = Request::Read(block, MSG_COMPRESS_MEDIA, false, request))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "Compression begun for asset \""
                                << request.sourcePath
                                << "\", classification = " << ClassName(request.renderClass));
    // A refused target is left as it was: only an accepted one is removed
    // when the request fails below.
    if (!IsTargetTheLibraryMade(request.targetPath))
        return VSM_E_FILE_NAME;
    // From here on the target is accepted. A non-zero result means that no task took it over, so
    // the empty file is removed; after 0 the file belongs to the task and is dealt with when that
    // ends.
    const int32_t result = StartCompression(request);
    if (result != 0)
        std::remove(request.targetPath.c_str());
    return result;
}

// Chooses the plug-in, lets it supply the parameters and the source format, and then starts the
// task. Nothing but the class, the data kind, the asset id and the two paths comes from the
// request.
int32_t CRndrServicesGlue::StartCompression(Request& request) {
    IRndrServices* services = GetRndrServices();
    if (!services)
        return VSM_E_PLUGIN_NOT_FOUND;
    std::vector<PlugInDescriptor> plugIns;
    // Negative results are failures; a result of zero or more with an empty list means that no
    // plug-in suits this class and data kind.
    const int32_t listed =
        services->EnumeratePlugIns(&plugIns, &request.renderClass, &request.dataKind);
    if (listed < 0)
        return listed;
    if (plugIns.empty())
        return VSM_E_NO_PLUGINS;
    // The first listed plug-in is the fallback; the default of the class replaces it when there is
    // one.
    PlugInDescriptor chosen = plugIns.front();
    PlugInDescriptor byDefault{CVesmarId(0, 0, 0, 0), "", "", ""};
    if (services->GetDefaultPlugIn(&byDefault, request.renderClass) == VSM_OK)
        chosen = byDefault;
    // A choice with this id is refused with the same code as an empty list, before any parameters
    // are selected.
    if (CId(chosen.id) == RNDR_OBSOLETE_PLUGIN_ID_1)
        return VSM_E_NO_PLUGINS;
    VSM_LOG(LOG_LEVEL_INFO, "Using plugin: \"" << chosen.name << "\"");

    if (const int32_t refused = MakeLocator(request.sourcePath, request.source))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "Input media: \"" << request.sourcePath << "\"");
    auto assetTask = std::make_unique<CAssetTask>();
    assetTask->assetId = request.assetId;
    assetTask->renderClass = request.renderClass;
    assetTask->plugIn = chosen;
    assetTask->direction = CAssetTask::kCompress;

    RenderParameters* parameters = nullptr;
    CVsmAudioFormat* sourceFormat = nullptr;
    const int32_t selected = services->SelectRenderParameters(
        &parameters,
        StRndrSelectRequest{CId(chosen.id), &sourceFormat, request.source, 1, request.renderClass});
    // Both results are given owners before the code is looked at, so whatever was returned along
    // with a failure is freed too.
    request.parameters.reset(parameters);
    request.decompressedFormat.reset(sourceFormat);
    if (selected < 0)
        return selected;
    // A success code without parameters cannot be started, because StartTask finds the plug-in
    // through them.
    if (!request.parameters)
        return VSM_E_UNKNOWN;

    if (const int32_t refused = MakeLocator(request.targetPath, request.destination))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "Output media: \"" << request.targetPath << "\"");
    VSM_LOG(LOG_LEVEL_INFO, "Adding compression task");
    return Start(request, std::move(assetTask), RNDR_TASK_COMPRESS);
}

// Runs the same steps as CompressMedia, but has Read take the longer payload with the plug-in, the
// parameters and both formats.
int32_t CRndrServicesGlue::MungeMedia(CVsmMsg* block) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrServicesGlue::MungeMedia");
    Request request;
    if (const int32_t refused = Request::Read(block, MSG_DECOMPRESS_MEDIA, true, request))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "DecompressMedia begun for asset \""
                                << request.sourcePath
                                << "\", classification = " << ClassName(request.renderClass));
    if (!IsTargetTheLibraryMade(request.targetPath))
        return VSM_E_FILE_NAME;
    const int32_t result = StartDecompression(request);
    if (result != 0)
        std::remove(request.targetPath.c_str());
    return result;
}

// Selects nothing: the parameters and formats are those sent with the request. The descriptor
// serves for logs, the missing plug-in report and the reply, while StartTask looks up the plug-in
// by the kind in the parameters.
int32_t CRndrServicesGlue::StartDecompression(Request& request) {
    if (!GetRndrServices()) {
        ReportMissingPlugIn(request.plugIn, request.sourcePath);
        return VSM_E_PLUGIN_NOT_FOUND;
    }
    VSM_LOG(LOG_LEVEL_INFO, "Using plugin: \"" << request.plugIn.name << "\"");
    if (const int32_t refused = MakeLocator(request.sourcePath, request.source))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "Input media: \"" << request.sourcePath << "\"");
    auto assetTask = std::make_unique<CAssetTask>();
    assetTask->assetId = request.assetId;
    // Kept so that the reply can give the rendering id back to the requester.
    assetTask->renderingId = request.renderingId;
    assetTask->renderClass = request.renderClass;
    assetTask->plugIn = request.plugIn;
    assetTask->direction = CAssetTask::kDecompress;
    if (const int32_t refused = MakeLocator(request.targetPath, request.destination))
        return refused;
    VSM_LOG(LOG_LEVEL_INFO, "Output media: \"" << request.targetPath << "\"");
    VSM_LOG(LOG_LEVEL_INFO, "Adding rendering task");
    return Start(request, std::move(assetTask), RNDR_TASK_DECOMPRESS);
}

// Shared last step of both directions. The record points into the request, which the caller keeps
// on its stack until this returns. The result is 0 once the task has been started, and otherwise
// the code of the refusal.
int32_t CRndrServicesGlue::Start(Request& request, std::unique_ptr<CAssetTask> assetTask,
                                 int32_t kind) {
    const bool compress = kind == RNDR_TASK_COMPRESS;
    StRndrTaskRecord record{};
    record.params = request.parameters.get();
    // Compression reads the decompressed format and leaves the output format null for the plug-in
    // to supply; Complete treats a task that is done but still has no output format as failed.
    // Decompression has both formats from the start.
    record.inputFormat =
        compress ? request.decompressedFormat.get() : request.compressedFormat.get();
    record.outputFormat = compress ? nullptr : request.decompressedFormat.get();
    record.source = &request.source;
    record.destination = &request.destination;
    // The callbacks are static and carry only the task id, so the completion has to look up the
    // current glue and then the asset task.
    record.started = &CRndrServicesGlue::TaskStartedCallback;
    record.completed = &CRndrServicesGlue::RenderingCompleteCallback;

    // Held from before the task starts until its record is filed. The task id is known only after
    // StartTask, and a short task may end on a worker before the map has its entry; Complete waits
    // on this mutex first.
    std::lock_guard starting(m_starting);
    IRndrServices* services = GetRndrServices();
    CId taskId(0, 0, 0, 0);
    const int32_t started =
        services ? services->StartTask(&record, &taskId, static_cast<RndrTaskType>(kind))
                 : VSM_E_PLUGIN_NOT_FOUND;
    if (started != VSM_OK) {
        // Only a decompression depends on a plug-in named by someone else; a compression picks
        // from those installed.
        if (!compress && started == VSM_E_PLUGIN_NOT_FOUND)
            ReportMissingPlugIn(request.plugIn, request.sourcePath);
        return started;
    }
    assetTask->taskId = taskId;
    // A copy of its own, since Complete needs the path to remove the file when the services no
    // longer know the task.
    assetTask->targetPath = request.targetPath;
    if (!m_lock.Lock(kLockMilliseconds)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Asset task not filed: lock time-out");
        return 0;
    }
    VSM_LOG(LOG_LEVEL_INFO, "Adding asset task to map");
    m_assetTasks[taskId] = std::move(assetTask);
    m_lock.Unlock();
    return 0;
}

// Reports a plug-in once in the lifetime of this object. If ten files need the same missing
// plug-in, the first one is named to the stub and the other nine calls return quietly.
void CRndrServicesGlue::ReportMissingPlugIn(const PlugInDescriptor& plugIn,
                                            const std::string& sourcePath) {
    {
        if (!m_lock.Lock(kLockMilliseconds))
            return;
        const bool reported = std::find(m_reportedPlugIns.begin(), m_reportedPlugIns.end(),
                                        plugIn.id) != m_reportedPlugIns.end();
        if (!reported)
            m_reportedPlugIns.push_back(plugIn.id);
        // Released before the stub is called, so that the event does not run under m_lock.
        m_lock.Unlock();
        if (reported)
            return;
    }
    if (m_stub)
        m_stub->OnMissingPlugIn(plugIn.name.c_str(), FileNameOf(sourcePath).c_str());
}

int32_t CRndrServicesGlue::CancelMedia(CVsmMsg* block) {
    using namespace vsm::mediarequest;
    const CCmdBlockReader reader(block, MSG_CANCEL_RENDERING, sizeof(CCancelRenderingMsg),
                                 CCmdBlockReader::PayloadWords::None,
                                 "CRndrServicesGlue::CancelMedia",
                                 CCmdBlockReader::Refusal::ResultKept);
    // The fields are read first and the refusal is asked for once afterwards; the values of a
    // refused block are not used.
    const CId asset = reader.GetId(kCancelAssetIdAt);
    const int32_t renderClass = reader.GetLong(kCancelRenderClassAt);
    if (reader.IsRefused())
        return reader.Result();
    // Without services there is nothing to cancel, and the request still succeeds.
    if (IRndrServices* services = GetRndrServices())
        services->CancelRendering(asset, renderClass);
    return 0;
}

int32_t CRndrServicesGlue::CancelAllMedia(CVsmMsg* block) {
    {
        // The reader has a scope of its own, so it is finished with the block before the
        // cancelling begins, which may report tasks on this thread.
        const CCmdBlockReader reader(block, MSG_CANCEL_ALL_RENDERING, kCancelAllBlockSize,
                                     CCmdBlockReader::PayloadWords::None,
                                     "CRndrServicesGlue::CancelAllMedia",
                                     CCmdBlockReader::Refusal::ResultKept);
        if (reader.IsRefused())
            return reader.Result();
    }
    if (IRndrServices* services = GetRndrServices())
        services->CancelAllTasks();
    return 0;
}

// Nothing is done at the start; the record's callback slot is merely filled.
int32_t CRndrServicesGlue::TaskStartedCallback(CVesmarId, int32_t, int32_t) {
    return VSM_OK;
}

int32_t CRndrServicesGlue::RenderingCompleteCallback(CVesmarId taskId, int32_t outcome,
                                                     int32_t error) {
    // This reference keeps the glue alive until Complete returns, even if DeleteRndrServicesGlue
    // runs on another thread meanwhile.
    const std::shared_ptr<CRndrServicesGlue> glue = GetRndrServicesGlue();
    return glue ? glue->Complete(CId(taskId), outcome, error) : VSM_E_OBJECT_NOT_FOUND;
}

// Moves the record out of the map, so of two callers with the same task id only the first gets it
// and can answer the request. On null, the result tells a lock time-out, an unknown id and an
// empty entry apart.
std::unique_ptr<CAssetTask> CRndrServicesGlue::TakeAssetTask(const CId& taskId, int32_t* result) {
    if (!m_lock.Lock(kLockMilliseconds)) {
        *result = VSM_E_TIMEOUT;
        return nullptr;
    }
    std::unique_ptr<CAssetTask> taken;
    *result = VSM_E_OBJECT_NOT_FOUND;
    if (const auto found = m_assetTasks.find(taskId); found != m_assetTasks.end()) {
        taken = std::move(found->second);
        m_assetTasks.erase(found);
        *result = taken ? VSM_OK : VSM_E_NULL_POINTER;
    }
    m_lock.Unlock();
    return taken;
}

// Answers the request of a finished task. Done with both formats sends the payload; otherwise the
// target is removed and a failure or cancel code is sent. An unknown task id returns the code of
// TakeAssetTask without any event.
int32_t CRndrServicesGlue::Complete(const CId& taskId, int32_t outcome, int32_t error) {
    CLogScope scope(LOG_SOURCE_RNDR, "CRndrServicesGlue::RenderingCompleteCallback");
    { std::lock_guard filed(m_starting); } // the record of a task just started is filed
    int32_t result = VSM_OK;
    const std::unique_ptr<CAssetTask> assetTask = TakeAssetTask(taskId, &result);
    if (!assetTask)
        return result;
    VSM_LOG(LOG_LEVEL_INFO, "Asset task found");
    const bool compress = assetTask->direction == CAssetTask::kCompress;
    IRndrServices* services = GetRndrServices();
    StRndrTaskRecord* record = nullptr;
    // Services that are going, or that were deleted and made anew inside a
    // callback (the task is not theirs): the request is still answered, as
    // cancelled.
    if (!services || services->GetTask(&record, taskId) == VSM_E_OBJECT_NOT_FOUND) {
        // The task record is out of reach here, so the path comes from the asset task.
        std::remove(assetTask->targetPath.c_str());
        ReportFailed(*assetTask, RNDR_S_CANCELLED);
        return VSM_OK;
    }

    if (outcome == RNDR_OUTCOME_DONE) {
        VSM_LOG(LOG_LEVEL_INFO, "Task completed");
        result = services->GetTask(&record, taskId);
        if (result != VSM_OK)
            return result;
        if (record->params && record->inputFormat && record->outputFormat) {
            CPersistentMemoryBuffer payload(kCompletionGrowth);
            // This order is the reply layout the receiver reads. It is written before DeleteTask,
            // while the record can still be used.
            payload << assetTask->assetId << assetTask->renderingId << assetTask->renderClass
                    << std::string(record->destination ? record->destination->path.GetPath() : "")
                    << *record->params << *record->inputFormat << *record->outputFormat
                    << CId(assetTask->plugIn.id) << assetTask->plugIn.name
                    << assetTask->plugIn.description << assetTask->plugIn.version;
            services->DeleteTask(taskId);
            if (m_stub) {
                // The payload is a local buffer and is valid only during the event.
                if (compress)
                    m_stub->OnMediaCompressed(&payload);
                else
                    m_stub->OnMediaDecompressed(&payload);
            }
            return VSM_OK;
        }
        // A plug-in that says done without a format has not done its part.
        outcome = RNDR_OUTCOME_FAILED;
        // Falls through to the failure path below, which removes the target and reports this code.
        error = VSM_E_NO_MEDIA_FORMAT;
    }
    // An unset outcome is decided by the error: a failing code is reported as it is, and a code
    // that is not a failure counts as cancelled. An outcome outside the known ones becomes
    // VSM_E_UNKNOWN.
    int32_t code;
    if (outcome == RNDR_OUTCOME_CANCELLED) {
        VSM_LOG(LOG_LEVEL_INFO, "Task cancelled");
        code = RNDR_S_CANCELLED;
    } else if (outcome == RNDR_OUTCOME_FAILED ||
               (outcome == RNDR_OUTCOME_NOT_SET && VsmFailed(error))) {
        // A plug-in that failed without saying so has failed all the same.
        VSM_LOG(LOG_LEVEL_ERROR, "Task error 0x" << std::hex << std::setw(8) << std::setfill('0')
                                                 << static_cast<uint32_t>(error) << " encountered");
        code = error;
    } else if (outcome == RNDR_OUTCOME_NOT_SET) {
        code = RNDR_S_CANCELLED;
    } else {
        VSM_LOG(LOG_LEVEL_ERROR, "Bad task result - " << outcome);
        code = VSM_E_UNKNOWN;
    }
    // Fetched again for the destination path. Should this fail, the file is not removed here, but
    // the requester is still told; the lookup's code becomes the return value.
    result = services->GetTask(&record, taskId);
    if (result == VSM_OK && record->destination)
        std::remove(record->destination->path.GetPath());
    ReportFailed(*assetTask, code);
    services->DeleteTask(taskId);
    return result;
}

// The event follows the direction of the asset task. A cancel takes this path too, with
// RNDR_S_CANCELLED as its code.
void CRndrServicesGlue::ReportFailed(const CAssetTask& assetTask, int32_t code) {
    if (!m_stub)
        return;
    if (assetTask.direction == CAssetTask::kCompress)
        m_stub->OnMediaCompressFailed(assetTask.assetId, assetTask.renderClass, code);
    else
        m_stub->OnMediaDecompressFailed(assetTask.assetId, assetTask.renderClass, code);
}

// Looks without taking: the record stays in the map for the completion. A lock time-out reads as
// no match.
bool CRndrServicesGlue::IsTaskFor(const CId& taskId, const CId& assetId, int32_t renderClass) {
    if (!m_lock.Lock(kLockMilliseconds))
        return false;
    const auto found = m_assetTasks.find(taskId);
    const bool matches = found != m_assetTasks.end() && found->second &&
                         found->second->assetId == assetId &&
                         found->second->renderClass == renderClass;
    m_lock.Unlock();
    return matches;
}

// Also while the services go: the tasks they drop are answered all the same.
int32_t CRndrServicesGlue::ReportCancelled(const CId& taskId) {
    int32_t result = VSM_OK;
    // Taking the record also means that a later completion of the same task finds none and cannot
    // answer a second time.
    const std::unique_ptr<CAssetTask> assetTask = TakeAssetTask(taskId, &result);
    if (!assetTask)
        return result;
    ReportFailed(*assetTask, RNDR_S_CANCELLED);
    return VSM_OK;
}

void CreateRndrServicesGlue(IVqsControlServicesEvents* stub) {
    auto glue = std::make_shared<CRndrServicesGlue>(stub);
    // Holds the old glue past the locked block, so its destructor runs neither under s_glueMutex
    // nor before the new owner is set.
    std::shared_ptr<CRndrServicesGlue> previous;
    {
        std::lock_guard lock(s_glueMutex);
        previous = std::move(s_glue);
        s_glue = glue;
    }
    SetRndrTaskOwner(glue.get());
}

// Returns a counted reference, or null when no glue exists; callers keep it for as long as they
// use the object.
std::shared_ptr<CRndrServicesGlue> GetRndrServicesGlue() {
    std::lock_guard lock(s_glueMutex);
    return s_glue;
}

void DeleteRndrServicesGlue() {
    std::shared_ptr<CRndrServicesGlue> gone;
    {
        std::lock_guard lock(s_glueMutex);
        gone = std::move(s_glue);
    }
    // Done here and not left to the destructor alone, which runs later if a callback still holds a
    // reference. The comparison leaves the owner alone if it has already changed.
    if (gone && GetRndrTaskOwner() == gone.get())
        SetRndrTaskOwner(nullptr);
}
