#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstdint>
#include <ctime>

// Codes the collaboration server gives a session; the library passes them on
// unchanged. Sample rate: 0 none, 1 44.1 kHz, 2 48 kHz, 3 88.2 kHz, 4 96 kHz,
// 5 176.4 kHz, 6 192 kHz. Bit depth: 0 none, 1 16 bit, 2 24 bit, 3 32 bit.
using SampleRateType = int32_t;
using BitDepthType = int32_t;
using InterleavingType = int32_t;
using PermissionLevel = int32_t;

// The read-mostly description of one online session that the library hands to
// the host. Texts of the ...Copy operations belong to the caller, who frees
// them with VsmDeallocate. The host deletes an object it was given through
// this interface.
class VSM_EXPORT IVsmSessionInfo {
public:
    virtual int32_t GetProjectId() = 0;
    virtual char* GetProjectNameCopy() = 0;
    virtual int32_t GetSessionId() = 0;
    virtual char* GetSessionNameCopy() = 0;
    virtual SampleRateType GetSampleRate() = 0;
    virtual BitDepthType GetBitDepth() = 0;
    virtual InterleavingType GetInterleaving() = 0;
    virtual const CVesmarId& GetApplicationId() = 0;
    virtual const CVesmarId& GetCreatorId() = 0;
    virtual char* GetCreatorNameCopy() = 0;
    virtual std::tm GetCreationDate() = 0;
    virtual std::tm GetLastModDate() = 0;
    virtual char* GetSessionNotesCopy() = 0;
    virtual int64_t GetTotalSize() = 0;
    virtual int64_t GetSourceMediaSize() = 0;
    virtual int64_t GetLosslessMediaSize() = 0;
    virtual int64_t GetStandardMediaSize() = 0;
    virtual int64_t GetPreviewMediaSize() = 0;
    virtual int32_t GetCustomSessionInfoSize() = 0;
    // Copies the custom info into buffer and sets size to its length; size 0
    // when there is none. Throws CVsmLogicException 0x8814010B when size is too
    // small (size unchanged) and CVsmFatalException 0x8414010D for a null buffer.
    virtual void GetCustomSessionInfo(int32_t& size, void* buffer) = 0;
    virtual void SetSessionName(const char* name) = 0;
    // Sets the custom info once. Throws CVsmFatalException 0x8414010D for null
    // data, CVsmLogicException 0x8814010E when already set and 0x88140106 when
    // the block cannot be allocated (also for a size of 0 or less).
    virtual void SetCustomSessionInfo(int32_t size, const void* data) = 0;
    virtual PermissionLevel GetPermissionLevel() = 0;
    virtual int32_t GetParentSessionId() = 0;
    virtual int32_t GetTopParentSessionId() = 0;

    virtual ~IVsmSessionInfo() = default;
};
