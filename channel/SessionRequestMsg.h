#pragma once

#include "channel/CmdBlockReader.h"
#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CId;

// The blocks the library's facade sends the control application for the host's
// session requests. The structs only lay the blocks out, for the offsets both
// ends take; nobody fills one: each block is written by its function below
// (numbers little-endian, texts NUL-terminated within their fields, cut to the
// field at a UTF-8 boundary) and read through ReadSessionRequest or a
// CCmdBlockReader of the code.

// MSG_REGISTER_CUSTOM_DATA_TYPE (103), handler 1:
//   16 the data type id's words d1, d2, d3, d4.
struct CRegisterDataTypeMsg : CVsmMsg {
    uint32_t dataType[4];

    CRegisterDataTypeMsg() = delete;
};
static_assert(sizeof(CRegisterDataTypeMsg) == 32);

// One long at 16: MSG_LOAD_SESSION (108, the session number, handler 1) and
// MSG_SERVICES_QUERY (306, the critical-operation flag, handler 3).
struct CLongRequestMsg : CVsmMsg {
    int32_t value;

    CLongRequestMsg() = delete;
};
static_assert(sizeof(CLongRequestMsg) == 20);

// MSG_YOMAMAS_REQUEST (109), handler 1:
//   16 session name [64] · 80 parent session id · 84 sample rate · 88 bit depth.
struct CYoMamasRequestMsg : CVsmMsg {
    char sessionName[64];
    int32_t parentSessionId;
    int32_t sampleRate;
    int32_t bitDepth;

    CYoMamasRequestMsg() = delete;
};
static_assert(sizeof(CYoMamasRequestMsg) == 92);

// MSG_REQUEST_LOAD_SESSION (300), handler 3:
//   16 initial folder id (-1 none) · 20 initial item id (-1 none) · 24 sample
//   rate (0 none) · 28 bit depth (0 none) · 32 dialog caption [256].
struct CLoadSessionRequestMsg : CVsmMsg {
    int32_t folderId;
    int32_t itemId;
    int32_t sampleRate;
    int32_t bitDepth;
    char caption[256];

    CLoadSessionRequestMsg() = delete;
};
static_assert(sizeof(CLoadSessionRequestMsg) == 288);

// MSG_REQUEST_CREATE_SESSION (301), handler 3, with the session's custom
// information as payload (none when it is empty):
//   16 payload size · 20 payload slot · 24 dialog caption [256] · 280 session
//   name [256] · 536 sample rate · 540 bit depth.
struct CCreateSessionRequestMsg : CVsmPayloadMsg {
    char caption[256];
    char sessionName[256];
    int32_t sampleRate;
    int32_t bitDepth;

    CCreateSessionRequestMsg() = delete;
};
static_assert(sizeof(CCreateSessionRequestMsg) == 544);

// MSG_REQUEST_EDIT_PERMISSIONS (302), handler 3: 16 dialog caption [256].
struct CCaptionRequestMsg : CVsmMsg {
    char caption[256];

    CCaptionRequestMsg() = delete;
};
static_assert(sizeof(CCaptionRequestMsg) == 272);

// MSG_EDIT_PERMISSIONS (303), handler 3: 16 id · 20 kind.
struct CEditPermissionsMsg : CVsmMsg {
    enum Kind : int32_t { kProject = 1, kSession = 2 };

    int32_t id;
    int32_t kind;

    CEditPermissionsMsg() = delete;
};
static_assert(sizeof(CEditPermissionsMsg) == 24);

// MSG_PRODUCT_INFO (112), handler 1: 16 the host product's id as the words d1
// to d4 · 32 its version text [64].
struct CProductInfoMsg : CVsmMsg {
    uint32_t productId[4];
    char version[64];

    CProductInfoMsg() = delete;
};
static_assert(sizeof(CProductInfoMsg) == 96);

// The library's requests, each written at its layout's offsets. Each throws
// std::bad_alloc when memory is refused.
CCmdBlockWriter WriteRegisterDataType(const CId& dataType);
CCmdBlockWriter WriteLoadSession(int32_t sessionNumber);
CCmdBlockWriter WriteServicesQuery(bool criticalOperation);
CCmdBlockWriter WriteYoMamasRequest(const std::string& sessionName, int32_t parentSessionId,
                                    int32_t sampleRate, int32_t bitDepth);
CCmdBlockWriter WriteLoadSessionRequest(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                        int32_t bitDepth, const std::string& caption);
// The custom information goes as payload, none when it is empty.
CCmdBlockWriter WriteCreateSessionRequest(const std::string& caption,
                                          const std::string& sessionName, int32_t sampleRate,
                                          int32_t bitDepth, const void* customInfo,
                                          int32_t customInfoSize);
CCmdBlockWriter WriteEditPermissionsRequest(const std::string& caption);
CCmdBlockWriter WriteEditPermissions(int32_t id, int32_t kind);

// A request of the library to the services events stub (codes 300 to 306),
// taken over by a reader held to its code's layout: refused, freed, with
// 0x88140102 kept as its result, when it is null, carries another code, or
// its size or payload flag is not its code's.
CCmdBlockReader ReadSessionRequest(CVsmMsg* block, int32_t code, const char* context);

// A block that adds fields to CVsmMsg is not standard-layout, so offsetof is
// only conditionally supported; both compilers we build with give the real
// offsets, which is what these checks pin.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CLongRequestMsg, value) == 16);
static_assert(offsetof(CLoadSessionRequestMsg, folderId) == 16);
static_assert(offsetof(CLoadSessionRequestMsg, itemId) == 20);
static_assert(offsetof(CLoadSessionRequestMsg, sampleRate) == 24);
static_assert(offsetof(CLoadSessionRequestMsg, bitDepth) == 28);
static_assert(offsetof(CLoadSessionRequestMsg, caption) == 32);
static_assert(offsetof(CCreateSessionRequestMsg, caption) == 24);
static_assert(offsetof(CCreateSessionRequestMsg, sessionName) == 280);
static_assert(offsetof(CCreateSessionRequestMsg, sampleRate) == 536);
static_assert(offsetof(CCreateSessionRequestMsg, bitDepth) == 540);
static_assert(offsetof(CCaptionRequestMsg, caption) == 16);
static_assert(offsetof(CEditPermissionsMsg, id) == 16);
static_assert(offsetof(CEditPermissionsMsg, kind) == 20);
static_assert(offsetof(CProductInfoMsg, productId) == 16);
static_assert(offsetof(CProductInfoMsg, version) == 32);

// Where the fields lie, for the writers above and the readers of the blocks.
namespace vsm::sessionrequest {
constexpr int32_t kDataTypeAt = offsetof(CRegisterDataTypeMsg, dataType);
constexpr int32_t kLongAt = offsetof(CLongRequestMsg, value);
constexpr int32_t kNewSessionNameAt = offsetof(CYoMamasRequestMsg, sessionName);
constexpr int32_t kNewParentAt = offsetof(CYoMamasRequestMsg, parentSessionId);
constexpr int32_t kNewSampleRateAt = offsetof(CYoMamasRequestMsg, sampleRate);
constexpr int32_t kNewBitDepthAt = offsetof(CYoMamasRequestMsg, bitDepth);
constexpr int32_t kLoadFolderIdAt = offsetof(CLoadSessionRequestMsg, folderId);
constexpr int32_t kLoadItemIdAt = offsetof(CLoadSessionRequestMsg, itemId);
constexpr int32_t kLoadSampleRateAt = offsetof(CLoadSessionRequestMsg, sampleRate);
constexpr int32_t kLoadBitDepthAt = offsetof(CLoadSessionRequestMsg, bitDepth);
constexpr int32_t kLoadCaptionAt = offsetof(CLoadSessionRequestMsg, caption);
constexpr int32_t kCreateCaptionAt = offsetof(CCreateSessionRequestMsg, caption);
constexpr int32_t kCreateNameAt = offsetof(CCreateSessionRequestMsg, sessionName);
constexpr int32_t kCreateSampleRateAt = offsetof(CCreateSessionRequestMsg, sampleRate);
constexpr int32_t kCreateBitDepthAt = offsetof(CCreateSessionRequestMsg, bitDepth);
constexpr int32_t kEditCaptionAt = offsetof(CCaptionRequestMsg, caption);
constexpr int32_t kEditIdAt = offsetof(CEditPermissionsMsg, id);
constexpr int32_t kEditKindAt = offsetof(CEditPermissionsMsg, kind);
constexpr int32_t kProductIdAt = offsetof(CProductInfoMsg, productId);
constexpr int32_t kProductVersionAt = offsetof(CProductInfoMsg, version);
} // namespace vsm::sessionrequest
#pragma GCC diagnostic pop

namespace vsm::sessionrequest {
constexpr int32_t kNewSessionNameWidth = sizeof(CYoMamasRequestMsg::sessionName);
constexpr int32_t kProductVersionWidth = sizeof(CProductInfoMsg::version);
// The captions of the three dialogs and the created session's name.
constexpr int32_t kTextWidth = sizeof(CCaptionRequestMsg::caption);
static_assert(sizeof(CLoadSessionRequestMsg::caption) == kTextWidth);
static_assert(sizeof(CCreateSessionRequestMsg::caption) == kTextWidth);
static_assert(sizeof(CCreateSessionRequestMsg::sessionName) == kTextWidth);
} // namespace vsm::sessionrequest
