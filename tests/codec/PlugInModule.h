#pragma once

// The plug-in module loaded as the rendering host loads it, and one task
// record over owned blocks, for tests that drive whole files through it.
#include "codec/RenderPlugIn.h"
#include "foundation/DataKinds.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace vsm::test::codec {

inline const CId kQuibPlugInId(0x29A, 0x29A, 0x29A, 0x29A);

// The twelve exports; the entries stay null (and the test fails) when the
// module or an export is missing. The module stays loaded.
inline StRndrPlugInEntryPoints LoadPlugIn() {
    StRndrPlugInEntryPoints entry{};
    void* module = dlopen(QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        ADD_FAILURE() << dlerror();
        return entry;
    }
    void* table[12];
    for (int i = 0; i < 12; ++i) {
        table[i] = dlsym(module, kRndrPlugInExportNames[i]);
        if (!table[i]) {
            ADD_FAILURE() << kRndrPlugInExportNames[i];
            return entry;
        }
    }
    std::memcpy(&entry, table, sizeof entry);
    return entry;
}

// One task over owned locators and blocks.
struct PlugInTask {
    PlugInTask(const std::string& in, const std::string& out) {
        source.path.SetPath(in.c_str());
        destination.path.SetPath(out.c_str());
        record = {nullptr, nullptr, nullptr, &source, &destination, nullptr, nullptr};
    }
    ~PlugInTask() {
        DeleteRenderParameters(record.params);
        CVsmMediaFormat::Delete(record.inputFormat);
        CVsmMediaFormat::Delete(record.outputFormat);
    }
    PlugInTask(const PlugInTask&) = delete;
    PlugInTask& operator=(const PlugInTask&) = delete;

    // Parameters and input format as SelectRenderParameters gives them, then
    // the compress task; false when either fails.
    bool Compress(const StRndrPlugInEntryPoints& entry) {
        CVsmAudioFormat* format = nullptr;
        StRndrSelectRequest request{kQuibPlugInId, &format, DataLocator(), 1,
                                    ASSET_STANDARD_REND_CLASS};
        request.source.path.SetPath(source.path.GetPath());
        if (entry.selectRenderParameters(&record.params, request) != 0)
            return false;
        record.inputFormat = format;
        return entry.doPreProcessing(&record, &control, &status) == 0 && status == RNDR_STATUS_DONE;
    }
    // The decompress task with what a finished compress task handed out.
    int32_t Decompress(const StRndrPlugInEntryPoints& entry, const PlugInTask& compressed) {
        record.params = CopyRenderParameters(compressed.record.params);
        record.inputFormat = CVsmMediaFormat::Copy(compressed.record.outputFormat);
        return entry.doRendering(&record, &control, &status);
    }

    DataLocator source, destination;
    StRndrTaskRecord record;
    int32_t control = 0;
    int32_t status = 0;
};

} // namespace vsm::test::codec
