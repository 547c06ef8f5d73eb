#pragma once

#include "foundation/IVsmSessionInfo.h"
#include "foundation/SessionInfoData.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>

// The one implementation of IVsmSessionInfo: the session's data record and an
// optional block of custom info that the object owns. Copies are deep: each
// copy owns its own custom info.
class VSM_EXPORT CVsmSessionInfo : public IVsmSessionInfo {
public:
    CVsmSessionInfo() = default;
    CVsmSessionInfo(const char* sessionName, SampleRateType sampleRate, BitDepthType bitDepth);
    // Throw std::bad_alloc when the custom info cannot be duplicated.
    CVsmSessionInfo(const CVsmSessionInfo& other);
    CVsmSessionInfo& operator=(const CVsmSessionInfo& other);
    ~CVsmSessionInfo() override;

    int32_t GetProjectId() override { return m_data.projectId; }
    char* GetProjectNameCopy() override;
    int32_t GetSessionId() override { return m_data.sessionId; }
    char* GetSessionNameCopy() override;
    SampleRateType GetSampleRate() override { return m_data.sampleRate; }
    BitDepthType GetBitDepth() override { return m_data.bitDepth; }
    InterleavingType GetInterleaving() override { return m_data.interleaving; }
    const CVesmarId& GetApplicationId() override { return m_data.applicationId; }
    const CVesmarId& GetCreatorId() override { return m_data.creatorId; }
    char* GetCreatorNameCopy() override;
    std::tm GetCreationDate() override { return m_data.creationDate; }
    std::tm GetLastModDate() override { return m_data.lastModDate; }
    char* GetSessionNotesCopy() override;
    int64_t GetTotalSize() override { return m_data.totalSize; }
    int64_t GetSourceMediaSize() override { return m_data.sourceMediaSize; }
    int64_t GetLosslessMediaSize() override { return m_data.losslessMediaSize; }
    int64_t GetStandardMediaSize() override { return m_data.standardMediaSize; }
    int64_t GetPreviewMediaSize() override { return m_data.previewMediaSize; }
    int32_t GetCustomSessionInfoSize() override { return m_customInfoSize; }
    void GetCustomSessionInfo(int32_t& size, void* buffer) override;
    // Stores the name cut to 128 bytes.
    void SetSessionName(const char* name) override;
    void SetCustomSessionInfo(int32_t size, const void* data) override;
    PermissionLevel GetPermissionLevel() override { return m_data.permissionLevel; }
    // The user's level in the session, as the control application reports it.
    void SetPermissionLevel(PermissionLevel level) { m_data.permissionLevel = level; }
    int32_t GetParentSessionId() override { return m_data.parentSessionId; }
    int32_t GetTopParentSessionId() override { return m_data.topParentSessionId; }

    // Store the text cut to its field's capacity (50 bytes, notes 250).
    void SetProjectName(const char* name);
    void SetCreatorName(const char* name);
    void SetProjectCreatorName(const char* name);
    void SetSessionNotes(const char* notes);
    char* GetProjectCreatorNameCopy();

    // The record's other fields, filled by the control application from the
    // server's answers.
    SessionInfoData& Data() { return m_data; }
    const SessionInfoData& Data() const { return m_data; }

    // The 816-byte record of this session for a message block.
    void WriteDataImage(uint8_t* out) const;
    // Takes the record's fields from a received image; this object keeps its
    // own custom info. False (nothing changed) for fewer than 816 bytes.
    bool ReadDataImage(const uint8_t* image, size_t size);

private:
    void ReleaseCustomInfo();

    SessionInfoData m_data;
    int32_t m_customInfoSize = 0;
    void* m_customInfo = nullptr;
};

// A new session description for a host, made with the three-argument
// constructor; null when memory runs out. The host deletes it.
VSM_EXPORT IVsmSessionInfo* CreateSessionInfo(const char* sessionName, SampleRateType sampleRate,
                                              BitDepthType bitDepth);
