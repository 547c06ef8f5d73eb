#pragma once

#include "channel/CmdBlockReader.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"

#include <cstddef>
#include <cstdint>

// The blocks the library's facade sends the control application for the host's
// session requests; both ends build on these layouts. Numbers in the machine's
// byte order, texts NUL-terminated within their fields (cut to the field at a
// UTF-8 boundary).

// MSG_REGISTER_CUSTOM_DATA_TYPE (103), handler 1:
//   16 the data type id's words d1, d2, d3, d4.
struct CRegisterDataTypeMsg : CVsmMsg {
    uint32_t dataType[4] = {};

    explicit CRegisterDataTypeMsg(int32_t code) : CVsmMsg(code, sizeof(CRegisterDataTypeMsg)) {}
};
static_assert(sizeof(CRegisterDataTypeMsg) == 32);

// One long at 16: MSG_LOAD_SESSION (108, the session number, handler 1) and
// MSG_SERVICES_QUERY (306, the critical-operation flag, handler 3).
struct CLongRequestMsg : CVsmMsg {
    int32_t value = 0;

    explicit CLongRequestMsg(int32_t code) : CVsmMsg(code, sizeof(CLongRequestMsg)) {}
};
static_assert(sizeof(CLongRequestMsg) == 20);

// MSG_YOMAMAS_REQUEST (109), handler 1:
//   16 session name [64] · 80 parent session id · 84 sample rate · 88 bit depth.
struct CYoMamasRequestMsg : CVsmMsg {
    char sessionName[64] = {};
    int32_t parentSessionId = 0;
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;

    explicit CYoMamasRequestMsg(int32_t code) : CVsmMsg(code, sizeof(CYoMamasRequestMsg)) {}
};
static_assert(sizeof(CYoMamasRequestMsg) == 92);

// MSG_REQUEST_LOAD_SESSION (300), handler 3:
//   16 initial folder id (-1 none) · 20 initial item id (-1 none) · 24 sample
//   rate (0 none) · 28 bit depth (0 none) · 32 dialog caption [256].
struct CLoadSessionRequestMsg : CVsmMsg {
    int32_t folderId = 0;
    int32_t itemId = 0;
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;
    char caption[256] = {};

    explicit CLoadSessionRequestMsg(int32_t code) : CVsmMsg(code, sizeof(CLoadSessionRequestMsg)) {}
};
static_assert(sizeof(CLoadSessionRequestMsg) == 288);

// MSG_REQUEST_CREATE_SESSION (301), handler 3, with the session's custom
// information as payload (none when it is empty):
//   16 payload size · 20 payload slot · 24 dialog caption [256] · 280 session
//   name [256] · 536 sample rate · 540 bit depth.
struct CCreateSessionRequestMsg : CVsmPayloadMsg {
    char caption[256] = {};
    char sessionName[256] = {};
    int32_t sampleRate = 0;
    int32_t bitDepth = 0;

    explicit CCreateSessionRequestMsg(int32_t code)
        : CVsmPayloadMsg(code, sizeof(CCreateSessionRequestMsg)) {}
};
static_assert(sizeof(CCreateSessionRequestMsg) == 544);

// MSG_REQUEST_EDIT_PERMISSIONS (302), handler 3: 16 dialog caption [256].
struct CCaptionRequestMsg : CVsmMsg {
    char caption[256] = {};

    explicit CCaptionRequestMsg(int32_t code) : CVsmMsg(code, sizeof(CCaptionRequestMsg)) {}
};
static_assert(sizeof(CCaptionRequestMsg) == 272);

// MSG_EDIT_PERMISSIONS (303), handler 3: 16 id · 20 kind.
struct CEditPermissionsMsg : CVsmMsg {
    enum Kind : int32_t { kProject = 1, kSession = 2 };

    int32_t id = 0;
    int32_t kind = 0;

    explicit CEditPermissionsMsg(int32_t code) : CVsmMsg(code, sizeof(CEditPermissionsMsg)) {}
};
static_assert(sizeof(CEditPermissionsMsg) == 24);

// MSG_PRODUCT_INFO (112), handler 1: 16 the host product's id as the words d1
// to d4 · 32 its version text [64].
struct CProductInfoMsg : CVsmMsg {
    uint32_t productId[4] = {};
    char version[64] = {};

    CProductInfoMsg() : CVsmMsg(MSG_PRODUCT_INFO, sizeof(CProductInfoMsg)) {}
};
static_assert(sizeof(CProductInfoMsg) == 96);

// A request of the library to the services events stub (codes 300 to 306),
// taken over by a reader held to its code's layout: refused, freed, with
// 0x88140102 thrown as a 32-bit code, when it is null, carries another code,
// or its size or payload flag is not its code's.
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
#pragma GCC diagnostic pop
