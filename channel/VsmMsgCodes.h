#pragma once

#include "foundation/ErrorCodes.h"

#include <cstdint>

// Receivers of message blocks, by handler id.
enum VsmHandlerId : int32_t {
    HANDLER_SERVER_COMMUNICATION = 1,
    HANDLER_RENDERING = 2,
    HANDLER_SERVICES_EVENTS = 3,
    HANDLER_SERVICES = 4,
    HANDLER_DELIVERY = 5,
};

// The codes of the message blocks between the library and the control application.
enum VsmMsgCode : int32_t {
    MSG_POST = 100,
    MSG_REQUEST_MEDIA = 101,
    MSG_CANCEL_ALL_TRANSACTIONS = 102,
    MSG_REGISTER_CUSTOM_DATA_TYPE = 103,
    MSG_RELOAD_PROJECT = 104,
    MSG_PAUSE = 105,
    MSG_CANCEL_POST = 106,
    MSG_ENABLE_POST_RECEIVE = 107,
    MSG_LOAD_SESSION = 108,
    MSG_YOMAMAS_REQUEST = 109,
    MSG_SET_OWNERSHIP = 110,
    MSG_REQUEST_OWNERSHIP = 111,
    MSG_PRODUCT_INFO = 112,
    MSG_DISABLE_POST_RECEIVE = 113,
    MSG_DELIVERY_SHUTDOWN = 114,
    MSG_COMPRESS_MEDIA = 200,
    MSG_DECOMPRESS_MEDIA = 201,
    MSG_CANCEL_RENDERING = 202,
    MSG_CANCEL_ALL_RENDERING = 203,
    MSG_REQUEST_LOAD_SESSION = 300,
    MSG_REQUEST_CREATE_SESSION = 301,
    MSG_REQUEST_EDIT_PERMISSIONS = 302,
    MSG_EDIT_PERMISSIONS = 303,
    MSG_REQUEST_VESMAR_PREFS = 304,
    MSG_USE_SESSION_REQUESTS = 305,
    MSG_SERVICES_QUERY = 306,
    MSG_DATA_NOTIFICATION = 400,
    MSG_LOGGED_ON = 401,
    MSG_LOGGED_OFF = 402,
    MSG_POST_COMPLETE = 403,
    MSG_MEDIA_DOWNLOADED = 404,
    MSG_MEDIA_DOWNLOAD_FAILED = 405,
    MSG_MEDIA_COMPRESSED = 406,
    MSG_MEDIA_COMPRESS_FAILED = 407,
    MSG_MEDIA_DECOMPRESSED = 408,
    MSG_MEDIA_DECOMPRESS_FAILED = 409,
    MSG_ASSET_MEDIA_AVAILABLE = 410,
    MSG_LEAVE_SESSION = 411,
    MSG_SESSION_CREATED = 412,
    MSG_SESSION_DELETED = 413,
    MSG_SESSION_DOWNLOAD_FAILED = 414,
    MSG_LOAD_SESSION_NOTIFICATION = 415,
    MSG_LOAD_SESSION_FAILED = 416,
    MSG_LOAD_SESSION_REQUEST = 417,
    MSG_PERMISSIONS_CHANGED = 418,
    MSG_SET_OWNERSHIP_NOTIFICATION = 419,
    MSG_REQUEST_OWNERSHIP_NOTIFICATION = 420,
    MSG_ADD_USER = 421,
    MSG_DROP_USER = 422,
    MSG_INITIALIZE_OWNERSHIP = 423,
    MSG_DELETE_CURRENT_PROJECT = 424,
    MSG_DELIVERY_LOGON = 425,
    MSG_DELIVERY_LOGOFF = 426,
    MSG_POST_DELIVERY = 427,
    MSG_DELIVERY_NEXT_STEP = 428,
};

// The window messages of the messenger's window; both processes use these values.
constexpr uint32_t WM_VSM_REGISTER_WND = 0x8001;
constexpr uint32_t WM_VSM_POSTED_MSG = 0x8002;
// Posted by the library's messenger to its own window: the peer was lost.
constexpr uint32_t WM_VSM_PEER_LOST = 0x8003;
// Sent by the library's messenger to its peer's window while the peer holds
// work; the peer's window answers 1.
constexpr uint32_t WM_VSM_PROBE = 0x8004;

// Results of the messenger.
constexpr VsmErrorType VSM_E_NO_MSG_RECEIVER = VsmCode(0x88040135); // no callback for the block
// The library's peer left a send unanswered past the bound: the call timed out.
constexpr VsmErrorType VSM_E_PEER_SILENT = VsmCode(0x88040101);
constexpr VsmErrorType VSM_E_NO_MESSENGER = VsmCode(0x88040137); // the messenger is not made yet
