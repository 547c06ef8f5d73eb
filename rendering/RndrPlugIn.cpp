/*
 * Wraps one plug-in library behind its table of exports and turns what the plug-in hands back into
 * host copies. Load must succeed first: it fills the table and records the kinds, classes and id
 * by which the plug-in is later found. The other calls fetch the table again and fail with
 * VSM_E_PLUGIN_NOT_LOADED when it is null. Compress and Decompress both go through Run, which
 * takes the lock, installs the progress callback, calls the export and replaces the output format
 * before giving the lock back.
 */
#include "rendering/RndrPlugIn.h"

#include "foundation/ErrorCodes.h"
#include "rendering/RndrProgressSlots.h"

#include <algorithm>

namespace {

constexpr int32_t kLockMilliseconds = 30000;
// More than any plug-in declares; a larger count is a broken plug-in.
constexpr int32_t kMostDeclared = 4096;

} // namespace

CRndrPlugIn::CRndrPlugIn(std::unique_ptr<CRndrPlugInImp> imp) : m_imp(std::move(imp)) {}

int32_t CRndrPlugIn::Load(const std::string& path) {
    m_path = path;
    if (const int32_t result = m_imp->Load(path))
        return result;
    // Positive results from the exports are informative, so Bind treats just the negative ones as
    // failures.
    if (const int32_t result = Bind(); result < 0) {
        // The library did load, but without its declarations it is of no use; unloading also drops
        // the table.
        m_imp->Unload();
        return result;
    }
    return VSM_OK;
}

int32_t CRndrPlugIn::Bind() {
    const StRndrPlugInEntryPoints& e = *m_imp->GetEntryPoints();
    int32_t count = 0;
    if (const int32_t result = e.getNumberOfSupportedDataKinds(&count); result < 0)
        return result;
    // Tested before the cast to size_t, where a negative count would turn into an enormous vector
    // size.
    if (count < 0 || count > kMostDeclared)
        return VSM_E_UNKNOWN;
    std::vector<CVesmarId> kinds(static_cast<size_t>(count), CVesmarId::NoId());
    // The count goes in as the room available and comes back as the number filled in. With room
    // for 3, a returned 2 keeps two kinds, 5 keeps three and -1 keeps none.
    RndrDataKindList kindList{count, kinds.data()};
    if (const int32_t result = e.getSupportedDataKinds(&kindList); result < 0)
        return result;
    // The plug-in may name fewer than it said, never more than the room.
    kinds.resize(static_cast<size_t>(std::clamp(kindList.count, 0, count)), CVesmarId::NoId());
    m_dataKinds.assign(kinds.begin(), kinds.end());

    // Reset so that an export which succeeds without writing its count leaves 0 here rather than
    // the number of kinds.
    count = 0;
    if (const int32_t result = e.getNumberOfSupportedRendClasses(&count); result < 0)
        return result;
    if (count < 0 || count > kMostDeclared)
        return VSM_E_UNKNOWN;
    std::vector<int32_t> classes(static_cast<size_t>(count), 0);
    RndrRendClassList classList{count, classes.data()};
    if (const int32_t result = e.getSupportedRendClasses(&classList); result < 0)
        return result;
    classes.resize(static_cast<size_t>(std::clamp(classList.count, 0, count)));
    m_renderClasses = std::move(classes);

    return e.getPlugInId(&m_id) < 0 ? VSM_E_UNKNOWN : VSM_OK;
}

// A null argument places no condition, so with both null every plug-in qualifies.
bool CRndrPlugIn::Serves(const int32_t* renderClass, const CId* dataKind) const {
    if (renderClass && std::find(m_renderClasses.begin(), m_renderClasses.end(), *renderClass) ==
                           m_renderClasses.end())
        return false;
    return !dataKind ||
           std::find(m_dataKinds.begin(), m_dataKinds.end(), *dataKind) != m_dataKinds.end();
}

int32_t CRndrPlugIn::SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) {
    const StRndrPlugInEntryPoints* e = m_imp->GetEntryPoints();
    if (!e)
        return VSM_E_PLUGIN_NOT_LOADED;
    // Saved now because the request is moved into the export below and must not be read
    // afterwards.
    CVsmAudioFormat** formatOut = request.formatOut;
    const int32_t result = e->selectRenderParameters(out, std::move(request));
    if (result < 0)
        return result;
    if (out && *out) {
        // Copied before the plug-in's block is deleted. If the copy fails, *out becomes null and
        // does not keep pointing at the deleted block.
        RenderParameters* copy = CopyRenderParameters(*out);
        DeleteRenderParameters(*out);
        *out = copy;
        if (!copy)
            return VSM_E_OUT_OF_MEMORY;
    }
    if (formatOut && *formatOut) {
        CVsmMediaFormat* theirs = *formatOut;
        CVsmMediaFormat* copy = CVsmMediaFormat::Copy(theirs);
        CVsmMediaFormat::Delete(theirs);
        *formatOut = static_cast<CVsmAudioFormat*>(copy);
        if (!copy)
            return VSM_E_OUT_OF_MEMORY;
    }
    return result;
}

uint8_t CRndrPlugIn::SetDefaultRenderParameters(RendClassType renderClass) {
    const StRndrPlugInEntryPoints* e = m_imp->GetEntryPoints();
    if (!e)
        return static_cast<uint8_t>(VSM_E_PLUGIN_NOT_LOADED & 0xFF);
    const std::string path = m_path;
    // Only the low eight bits survive: a result of 0x88040101 comes back as 0x01.
    return static_cast<uint8_t>(e->setDefaultRenderParameters(renderClass, &path) & 0xFF);
}

int32_t CRndrPlugIn::GetDescriptor(PlugInDescriptor* out) {
    const StRndrPlugInEntryPoints* e = m_imp->GetEntryPoints();
    if (!e)
        return VSM_E_PLUGIN_NOT_LOADED;
    // The export writes here and not into *out, so a failed call leaves the caller's descriptor as
    // it was.
    PlugInDescriptor fresh{CVesmarId::NoId(), "", "", ""};
    const int32_t result = e->getDescriptor(&fresh);
    if (result >= 0 && out)
        *out = std::move(fresh);
    return result;
}

int32_t CRndrPlugIn::Compress(StRndrTaskRecord* task, int32_t* control, int32_t* status,
                              const std::function<bool()>& returned) {
    return Run(true, task, control, status, returned);
}

int32_t CRndrPlugIn::Decompress(StRndrTaskRecord* task, int32_t* control, int32_t* status,
                                const std::function<bool()>& returned) {
    return Run(false, task, control, status, returned);
}

int32_t CRndrPlugIn::Run(bool compress, StRndrTaskRecord* task, int32_t* control, int32_t* status,
                         const std::function<bool()>& returned) {
    const StRndrPlugInEntryPoints* e = m_imp->GetEntryPoints();
    if (!e)
        return VSM_E_PLUGIN_NOT_LOADED;
    // A run given up on holds the lock until it returns: until then later
    // runs fail at once; once it has, the plug-in serves again.
    if (!m_lock.Lock(m_neverReturned ? 0 : kLockMilliseconds))
        return VSM_E_TIMEOUT;
    int32_t result;
    if (compress) {
        // Installed for every run and under the lock, because the plug-in keeps the callback in
        // process-wide state that another run could otherwise replace.
        e->setUpdateProgressCompressCallback(GetRndrCompressProgressCallback());
        result = e->doPreProcessing(task, control, status);
    } else {
        e->setUpdateProgressDecompressCallback(GetRndrDecompressProgressCallback());
        result = e->doRendering(task, control, status);
    }
    // Asked before the lock is released, while no other run can write yet. An empty function
    // counts as a run that was not given up on.
    const bool givenUpOn = returned && returned();
    // A compression's format counts only when it succeeded; a decompression's
    // is always the host's own afterwards.
    if (task->outputFormat && (!compress || result >= 0)) {
        // The plug-in's object is copied first and deleted after. A failed compression skips this
        // and leaves the pointer as the plug-in set it; a failed decompression still gets its
        // copy.
        CVsmMediaFormat* theirs = task->outputFormat;
        task->outputFormat = CVsmMediaFormat::Copy(theirs);
        CVsmMediaFormat::Delete(theirs);
        if (!task->outputFormat)
            result = VSM_E_OUT_OF_MEMORY;
    }
    // Cleared by the run given up on as it gives the lock back, so that a
    // request just after waits for the lock rather than failing.
    if (givenUpOn)
        m_neverReturned = false;
    m_lock.Unlock();
    return result;
}
