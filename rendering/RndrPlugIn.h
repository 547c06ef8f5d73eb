#pragma once

#include "codec/RenderPlugIn.h"
#include "foundation/Id.h"
#include "foundation/RecursiveLock.h"
#include "rendering/RndrPlugInImp.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One usable plug-in: its library with the bound exports, its id, path, the
// data kinds and render classes it declared, and the lock that keeps its
// compress and decompress calls apart (a plug-in keeps its progress callback
// in process-wide state).
class CRndrPlugIn {
public:
    explicit CRndrPlugIn(
        std::unique_ptr<CRndrPlugInImp> imp = std::make_unique<CRndrPlugInDlImp>());

    // Loads the library and asks it for its kinds, classes and id; 0 or the
    // first failure (the library is then unloaded).
    int32_t Load(const std::string& path);

    const CId& GetId() const { return m_id; }
    const std::string& GetPath() const { return m_path; }
    bool Serves(const int32_t* renderClass, const CId* dataKind) const;

    // The plug-in's block and format, replaced by copies of the host's own.
    int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request);
    // The low byte of the export's result.
    uint8_t SetDefaultRenderParameters(RendClassType renderClass);
    // Into a fresh descriptor, copied to out on success.
    int32_t GetDescriptor(PlugInDescriptor* out);
    // One task's run, under the plug-in's lock (30 s, else 0x88040101); the
    // output format the plug-in sets is replaced by a host copy. `returned`
    // runs once the plug-in has returned, still under the lock (no later run
    // can have begun to write), and tells whether the run was given up on.
    int32_t Compress(StRndrTaskRecord* task, int32_t* control, int32_t* status,
                     const std::function<bool()>& returned = {});
    int32_t Decompress(StRndrTaskRecord* task, int32_t* control, int32_t* status,
                       const std::function<bool()>& returned = {});

    // A run of this plug-in did not stop when cancelled: it still holds the
    // lock, so later runs fail at once (0x88040101) instead of waiting for
    // it, and the library stays loaded for the rest of the process. Once that
    // run returns, the next run takes the lock and clears the mark.
    void MarkNeverReturned() { m_neverReturned = true; }
    bool HasRunThatNeverReturned() const { return m_neverReturned; }

private:
    int32_t Bind();
    int32_t Run(bool compress, StRndrTaskRecord* task, int32_t* control, int32_t* status,
                const std::function<bool()>& returned);

    std::unique_ptr<CRndrPlugInImp> m_imp;
    CId m_id = CId::NoId();
    std::string m_path;
    std::vector<CId> m_dataKinds;
    std::vector<int32_t> m_renderClasses;
    CRecursiveLock m_lock;
    std::atomic<bool> m_neverReturned{false};
};
