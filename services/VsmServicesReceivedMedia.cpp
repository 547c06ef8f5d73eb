// Media that arrived inside a download waits in memory until the cache needs
// it, then goes into the cache's locator folder.
#include "services/VsmServices.h"

#include "cache/CacheServices.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"
#include "platform/Files.h"

#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

// The rendering the record's media is for, when it is live.
CVqsRendering* ReceivingRendering(CVsmServices& services, const CSpoolObject& record) {
    return dynamic_cast<CVqsRendering*>(services.FindLiveObject(record.m_parentId));
}

// The file name the media takes: that of the locator file in which the
// rendering looks for its memory media, never one the sender chose, which
// could be another rendering's.
std::string ReceivedMediaName(CVqsRendering& rendering) {
    const std::string path = rendering.GetReceivedMediaPath();
    return path.substr(path.rfind('/') + 1);
}

// Writes the bytes under a temporary name and links them in under path, which
// never replaces a file that is there; no partial file is ever left at path.
bool WriteNewFile(const std::string& folder, const std::string& path, const void* data,
                  size_t size) {
    std::string temporary;
    vsm::platform::UniqueFd file =
        vsm::platform::createUniqueFile(folder, ".media-", ".part", temporary);
    if (!file.valid())
        return false;
    vsm::platform::markTemporary(file.get());
    bool written = vsm::platform::writeAll(file.get(), data, size) && ::fsync(file.get()) == 0;
    written = file.close() && written;
    written = written && ::link(temporary.c_str(), path.c_str()) == 0;
    ::unlink(temporary.c_str());
    return written;
}

// Received media is the text of a memory media locator file, written by
// another user; only the media the rendering's record gives may enter the
// locator folder: any other medium would hand this rendering a path the sender
// chose, and memory media for a rendering recorded as a file, or of another
// size or time, would pass for media this machine does not hold.
bool IsRenderingsOwnMedia(CVqsRendering& rendering, const CPersistentMemoryBuffer* media) {
    if (!media || !media->GetBuffer())
        return false;
    std::istringstream text(std::string(static_cast<const char*>(media->GetBuffer()),
                                        static_cast<size_t>(media->GetSize())));
    return rendering.CheckMemoryMediaFromOthers(text, rendering.GetReceivedMediaState()) == VSM_OK;
}

// Where the cache keeps locator files, made when it is not there yet; empty
// without a cache root.
std::string LocatorFolder() {
    const std::string folder = CCacheServices::GetLocatorFolder();
    if (folder.empty() || VsmFailed(CCacheServices::CreateCacheFoldersFor(folder)))
        return std::string();
    return folder;
}

} // namespace

int32_t CVsmServices::QueueReceivedMedia(const CSpoolObject& record) {
    const std::lock_guard lock(m_receivedMediaMutex);
    m_receivedMedia.push_back(record);
    ++m_receivedMediaWaiting;
    return static_cast<int32_t>(m_receivedMedia.size());
}

void CVsmServices::WriteReceivedMedia() {
    const std::string folder = LocatorFolder();
    if (folder.empty()) {
        CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::WriteReceivedMedia");
        VSM_LOG(LOG_LEVEL_ERROR, "No cache folder: received media kept in memory");
        return;
    }
    WriteReceivedMediaTo(folder);
}

void CVsmServices::WriteReceivedMediaTo(const std::string& folder) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::WriteReceivedMedia");
    // Taken before the queue's lock, as every caller that reads objects
    // already holds one: a change waiting for this thread never holds the
    // lock this thread waits for.
    const CObjectRegistry::ReadSection reading;
    const std::lock_guard lock(m_receivedMediaMutex);
    while (!m_receivedMedia.empty()) {
        const CSpoolObject record = m_receivedMedia.front();
        m_receivedMedia.pop_front();
        // Counted as handled only once it is: a thread that finds nothing
        // waiting finds the folder complete.
        const struct Handled {
            std::atomic<size_t>& waiting;
            ~Handled() { --waiting; }
        } handled{m_receivedMediaWaiting};
        const std::unique_ptr<CPersistentMemoryBuffer> media(record.m_data);
        CVqsRendering* rendering = ReceivingRendering(*this, record);
        const std::string name = rendering ? ReceivedMediaName(*rendering) : std::string();
        if (name.empty()) {
            VSM_LOG(LOG_LEVEL_ERROR, "Received media refused, no rendering "
                                         << record.m_parentId.ToString() << " to take it: \""
                                         << record.m_mediaFileName << "\"");
            continue;
        }
        if (!IsRenderingsOwnMedia(*rendering, media.get())) {
            VSM_LOG(LOG_LEVEL_ERROR, "Received media refused, not the media of rendering "
                                         << record.m_parentId.ToString() << ": \""
                                         << record.m_mediaFileName << "\"");
            continue;
        }
        const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        if (CPersistentFile::FileExists(path))
            continue;
        if (!WriteNewFile(folder, path, media->GetBuffer(), static_cast<size_t>(media->GetSize())))
            VSM_LOG(LOG_LEVEL_ERROR, "Received media not written: " << path);
    }
}

void CVsmServices::FreeReceivedMedia() {
    const std::lock_guard lock(m_receivedMediaMutex);
    for (CSpoolObject& record : m_receivedMedia)
        delete record.m_data;
    m_receivedMedia.clear();
    m_receivedMediaWaiting = 0;
}
