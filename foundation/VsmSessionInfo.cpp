/*
 * Keeps a session's fixed data record together with one optional heap block of custom info. The
 * text setters cut their input into the record's fixed fields, and the matching getters hand out
 * separate copies. The custom block is set at most once on an object and lives until destruction
 * or assignment. Its pointer and size change together, since one getter tests the pointer and
 * another returns the size alone. The record can be written to and read from an image without
 * touching the block.
 */
#include "foundation/VsmSessionInfo.h"

#include "foundation/FixedText.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/VsmException.h"

#include <cstring>
#include <new>

CVsmSessionInfo::CVsmSessionInfo(const char* sessionName, SampleRateType sampleRate,
                                 BitDepthType bitDepth) {
    m_data.sampleRate = sampleRate;
    m_data.bitDepth = bitDepth;
    SetSessionName(sessionName);
}

CVsmSessionInfo::CVsmSessionInfo(const CVsmSessionInfo& other) : m_data(other.m_data) {
    if (other.m_customInfo) {
        // If this throws, the destructor does not run for the unfinished object, and nothing has
        // been allocated that would need it.
        m_customInfo = VsmAllocate(other.m_customInfoSize);
        if (!m_customInfo)
            throw std::bad_alloc();
        std::memcpy(m_customInfo, other.m_customInfo, static_cast<size_t>(other.m_customInfoSize));
        m_customInfoSize = other.m_customInfoSize;
    }
}

CVsmSessionInfo& CVsmSessionInfo::operator=(const CVsmSessionInfo& other) {
    if (this != &other) {
        // The copy is made before anything changes, so a failed allocation leaves this object as
        // it was. After the swaps the local copy holds the old block and releases it on leaving
        // the scope.
        CVsmSessionInfo copy(other);
        m_data = copy.m_data;
        std::swap(m_customInfo, copy.m_customInfo);
        std::swap(m_customInfoSize, copy.m_customInfoSize);
    }
    return *this;
}

CVsmSessionInfo::~CVsmSessionInfo() {
    ReleaseCustomInfo();
}

void CVsmSessionInfo::ReleaseCustomInfo() {
    VsmDeallocate(m_customInfo);
    m_customInfo = nullptr;
    m_customInfoSize = 0;
}

char* CVsmSessionInfo::GetProjectNameCopy() {
    return vsm::fixedtext::CopyForCaller(m_data.projectName);
}

char* CVsmSessionInfo::GetSessionNameCopy() {
    return vsm::fixedtext::CopyForCaller(m_data.sessionName);
}

char* CVsmSessionInfo::GetCreatorNameCopy() {
    return vsm::fixedtext::CopyForCaller(m_data.creatorName);
}

char* CVsmSessionInfo::GetProjectCreatorNameCopy() {
    return vsm::fixedtext::CopyForCaller(m_data.projectCreatorName);
}

char* CVsmSessionInfo::GetSessionNotesCopy() {
    return vsm::fixedtext::CopyForCaller(m_data.sessionNotes);
}

void CVsmSessionInfo::SetSessionName(const char* name) {
    vsm::fixedtext::Store(m_data.sessionName, SessionInfoData::kSessionNameCapacity, name);
}

void CVsmSessionInfo::SetProjectName(const char* name) {
    vsm::fixedtext::StoreName(m_data.projectName, SessionInfoData::kProjectNameCapacity, name);
}

void CVsmSessionInfo::SetCreatorName(const char* name) {
    vsm::fixedtext::Store(m_data.creatorName, SessionInfoData::kUserNameCapacity, name);
}

void CVsmSessionInfo::SetProjectCreatorName(const char* name) {
    vsm::fixedtext::Store(m_data.projectCreatorName, SessionInfoData::kUserNameCapacity, name);
}

void CVsmSessionInfo::SetSessionNotes(const char* notes) {
    vsm::fixedtext::Store(m_data.sessionNotes, SessionInfoData::kNotesCapacity, notes);
}

// On entry size is the room in buffer, on return the bytes written. With 100 bytes stored, a size
// of 64 throws VSM_E_MORE_DATA and stays 64, while 256 copies 100 and becomes 100. Without custom
// info the size becomes 0 and the buffer is not looked at, so it may be null.
void CVsmSessionInfo::GetCustomSessionInfo(int32_t& size, void* buffer) {
    static constexpr char kContext[] = "CVsmSessionInfo::GetCustomSessionInfo";
    if (!m_customInfo) {
        size = 0;
        return;
    }
    if (!buffer) {
        CLogScope scope(LOG_SOURCE_UTIL, kContext);
        VSM_LOG(LOG_LEVEL_ERROR, "Null buffer for " << m_customInfoSize << " bytes of custom info");
        VSM_THROW(VSM_E_NULL_POINTER, CVesmarId::NoId(), kContext);
    }
    if (size < m_customInfoSize)
        VSM_THROW(VSM_E_MORE_DATA, CVesmarId::NoId(), kContext);
    std::memcpy(buffer, m_customInfo, static_cast<size_t>(m_customInfoSize));
    size = m_customInfoSize;
}

void CVsmSessionInfo::SetCustomSessionInfo(int32_t size, const void* data) {
    static constexpr char kContext[] = "CVsmSessionInfo::SetCustomSessionInfo";
    if (!data)
        VSM_THROW(VSM_E_NULL_POINTER, CVesmarId::NoId(), kContext);
    // Custom info can be set once: a second call is refused, even with the same bytes.
    if (m_customInfo)
        VSM_THROW(VSM_E_ARGUMENT, CVesmarId::NoId(), kContext);
    void* block = VsmAllocate(size);
    if (!block)
        VSM_THROW(VSM_E_OUT_OF_MEMORY, CVesmarId::NoId(), kContext);
    // The members are set only after the block is filled, so a call that throws leaves the object
    // without custom info.
    std::memcpy(block, data, static_cast<size_t>(size));
    m_customInfo = block;
    m_customInfoSize = size;
}

void CVsmSessionInfo::WriteDataImage(uint8_t* out) const {
    // Only the size of the custom info goes along with the record; its bytes are not part of the
    // image.
    m_data.WriteImage(out, m_customInfoSize);
}

bool CVsmSessionInfo::ReadDataImage(const uint8_t* image, size_t size) {
    // m_customInfoSize is left alone, so it keeps matching the block this object owns.
    return m_data.ReadImage(image, size);
}

IVsmSessionInfo* CreateSessionInfo(const char* sessionName, SampleRateType sampleRate,
                                   BitDepthType bitDepth) {
    return new (std::nothrow) CVsmSessionInfo(sessionName, sampleRate, bitDepth);
}
