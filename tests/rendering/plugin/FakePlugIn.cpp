// A rendering plug-in for the host's tests, built as several modules that
// differ in their id (FAKE_D1..FAKE_D4) and in whether they export
// DoRendering. Compress and decompress copy the source to the destination;
// each run reports 50 % to the compress callback first;
// FakePlugInSetMode makes the next runs fail, end without a status, wait
// until the test releases them or the host cancels them, or hang: wait for the
// test's release alone, deaf to the host's cancel, then end cancelled or (the
// last mode) copy all the same.
#include "codec/RenderPlugIn.h"
#include "foundation/DataKinds.h"
#include "foundation/VsmAudioFormat.h"
#include "platform/Export.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

const CId kId(FAKE_D1, FAKE_D2, FAKE_D3, FAKE_D4);

enum Mode { kCopy = 0, kFail = 1, kNoStatus = 2, kWait = 3, kHang = 4, kHangThenCopy = 5 };

std::mutex s_mutex;
std::condition_variable s_changed;
int s_mode = kCopy;
int s_releases = 0;
int s_started = 0;
int s_returned = 0;
RndrProgressCallback s_progress = nullptr;

int32_t Act(StRndrTaskRecord* task, int32_t* control, int32_t* status);

int32_t Run(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    const int32_t result = Act(task, control, status);
    std::lock_guard lock(s_mutex);
    ++s_returned;
    s_changed.notify_all();
    return result;
}

int32_t Act(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    if (RndrProgressCallback progress = __atomic_load_n(&s_progress, __ATOMIC_ACQUIRE))
        progress(50);
    int mode;
    {
        std::unique_lock lock(s_mutex);
        ++s_started;
        s_changed.notify_all();
        mode = s_mode;
        if (mode == kWait) {
            // Like a coder between passes: the control word is read now and
            // then, a release ends the wait at once.
            while (s_releases == 0 && __atomic_load_n(control, __ATOMIC_RELAXED) != 4)
                s_changed.wait_for(lock, std::chrono::milliseconds(2));
            if (s_releases == 0) {
                *status = 2;
                return 0;
            }
            --s_releases;
        }
        if (mode == kHang || mode == kHangThenCopy) {
            s_changed.wait(lock, [] { return s_releases > 0; });
            --s_releases;
            if (mode == kHang) {
                *status = 2;
                return 0;
            }
        }
    }
    if (mode == kFail) {
        *status = 3;
        return static_cast<int32_t>(0x8804A007);
    }
    if (mode == kNoStatus)
        return static_cast<int32_t>(0x8804A009);
    std::ifstream in(task->source->path.GetPath(), std::ios::binary);
    std::ofstream out(task->destination->path.GetPath(), std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    task->outputFormat = CVsmMediaFormat::Copy(task->inputFormat);
    *status = 1;
    return 0;
}

} // namespace

extern "C" {

VSM_EXPORT int32_t GetNumberOfSupportedDataKinds(int32_t* count) {
    *count = 1;
    return 0;
}

VSM_EXPORT int32_t GetSupportedDataKinds(RndrDataKindList* list) {
    list->count = 1;
    list->kinds[0] = DATAKIND_VESMAR_AUDIO;
    return 0;
}

VSM_EXPORT int32_t GetNumberOfSupportedRendClasses(int32_t* count) {
    *count = 1;
    return 0;
}

VSM_EXPORT int32_t GetSupportedRendClasses(RndrRendClassList* list) {
    list->count = 1;
    list->classes[0] = FAKE_CLASS;
    return 0;
}

VSM_EXPORT int32_t GetPlugInId(CId* id) {
    *id = kId;
    return 0;
}

VSM_EXPORT int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) {
    RenderParameters* block = NewRenderParameters(72);
    block->kind = kId;
    block->value = 1;
    *out = block;
    CVsmAudioFormat* format = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
    *request.formatOut = format;
    return 0;
}

VSM_EXPORT int32_t SetDefaultRenderParameters(RendClassType, const std::string*) {
    return 0x1234;
}

VSM_EXPORT int32_t GetDescriptor(PlugInDescriptor* out) {
    out->id = kId;
    out->name = FAKE_NAME;
    out->description = "Test plug-in";
    out->version = "v0";
    return 0;
}

VSM_EXPORT int32_t DoPreProcessing(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    return Run(task, control, status);
}

#ifndef FAKE_WITHOUT_DORENDERING
VSM_EXPORT int32_t DoRendering(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    return Run(task, control, status);
}
#endif

VSM_EXPORT int32_t SetUpdateProgressCompressCallback(RndrProgressCallback callback) {
    __atomic_store_n(&s_progress, callback, __ATOMIC_RELEASE);
    return 0;
}

VSM_EXPORT int32_t SetUpdateProgressDecompressCallback(RndrProgressCallback) {
    return 0;
}

// Test controls.
VSM_EXPORT void FakePlugInSetMode(int mode) {
    std::lock_guard lock(s_mutex);
    s_mode = mode;
    s_releases = 0;
    s_started = 0;
    s_returned = 0;
}

VSM_EXPORT void FakePlugInRelease() {
    std::lock_guard lock(s_mutex);
    ++s_releases;
    s_changed.notify_all();
}

// Waits until count runs have started.
VSM_EXPORT void FakePlugInWaitStarted(int count) {
    std::unique_lock lock(s_mutex);
    s_changed.wait(lock, [count] { return s_started >= count; });
}

// Waits until count runs have returned to the host.
VSM_EXPORT void FakePlugInWaitReturned(int count) {
    std::unique_lock lock(s_mutex);
    s_changed.wait(lock, [count] { return s_returned >= count; });
}

VSM_EXPORT int FakePlugInStarted() {
    std::lock_guard lock(s_mutex);
    return s_started;
}
}
