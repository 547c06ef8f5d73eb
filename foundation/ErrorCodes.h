/*
 * Defines the result codes as compile-time constants, built by VsmCode from their bit patterns,
 * with the tests that tell success from failure. Each VSM_E_ constant combines the failure bit,
 * one of the fatal and non-fatal bits and the defined bit; two of the groups add the usage bit.
 * The low 16 bits number the code within its group. ErrorTable.cpp finds message texts by the same
 * bit patterns, written out again there, so a value changed here has to change in its row too.
 */
#pragma once

#include <cerrno>
#include <cstdint>

// Result codes of internal operations. 0 is success; 0x0004xxxx are successes
// with a meaning; a negative code is a failure whose bits choose the exception
// class that reports it (see VsmException.h). Codes 1 to 0x3FFFF are system
// error numbers (errno) passed through unchanged.
using VsmErrorType = int32_t;

// Codes are written as unsigned patterns because a literal such as 0x84140100 does not fit an
// int32_t. The cast keeps the bits, so a pattern with the top bit set becomes a negative number.
constexpr VsmErrorType VsmCode(uint32_t bits) {
    return static_cast<VsmErrorType>(bits);
}

// Bits of a code.
constexpr uint32_t VSM_CODE_FAILURE = 0x80000000;
// Fatal and non-fatal are separate bits, and a failure constant below sets exactly one of them:
// 0x88040101 has this one, 0x84140100 the other.
constexpr uint32_t VSM_CODE_NON_FATAL = 0x08000000;
constexpr uint32_t VSM_CODE_FATAL = 0x04000000;
// Set in the fatal codes 0x8414xxxx as well as in the caller's usage errors 0x8814xxxx, so this
// bit alone does not single out the latter.
constexpr uint32_t VSM_CODE_USAGE = 0x00100000;
// One above the highest system error number, 0x3FFFF, so a code with this bit cannot be mistaken
// for an errno value. Every VSM_S_ and VSM_E_ constant carries it.
constexpr uint32_t VSM_CODE_DEFINED = 0x00040000;
// The highest system error number a code can carry.
constexpr VsmErrorType VSM_MAX_SYSTEM_ERROR = 0x3FFFF;

// The failure bit is the sign bit of an int32_t, so testing the sign is enough.
constexpr bool VsmFailed(VsmErrorType code) {
    return code < 0;
}
// A system error number passed through is positive and therefore counts as succeeded here; code
// that can receive one has to test for it separately.
constexpr bool VsmSucceeded(VsmErrorType code) {
    return code >= 0;
}

// Has no row in the message table; VsmErrorDescription supplies its text itself.
constexpr VsmErrorType VSM_OK = 0;

// Successes with a meaning.
constexpr VsmErrorType VSM_S_END_OF_LIST = VsmCode(0x00040100);
constexpr VsmErrorType VSM_S_ALREADY_COMPRESSED = VsmCode(0x00040101);
constexpr VsmErrorType VSM_S_ALREADY_DECOMPRESSED = VsmCode(0x00040102);

// Fatal failures.
constexpr VsmErrorType VSM_E_RENDER_THREAD = VsmCode(0x8404A100);
// Taken apart, 0x84140100 is 0x80000000 + 0x04000000 + 0x00100000 + 0x00040000 + 0x100: failure,
// fatal, usage, defined and the number 0x100.
constexpr VsmErrorType VSM_E_CONNECTION = VsmCode(0x84140100);
constexpr VsmErrorType VSM_E_NOT_IMPLEMENTED = VsmCode(0x84140101);
// The link ended on a frame from the server that cannot be read.
constexpr VsmErrorType VSM_E_UNREADABLE_SERVER_MESSAGE = VsmCode(0x84140102);
// Has a row of its own in the message table, so its text differs from the one given for codes the
// table lacks.
constexpr VsmErrorType VSM_E_UNKNOWN = VsmCode(0x84140103);
constexpr VsmErrorType VSM_E_SOCKET_SEND = VsmCode(0x84140104);
constexpr VsmErrorType VSM_E_SOCKET_RECEIVE = VsmCode(0x84140105);
constexpr VsmErrorType VSM_E_CHAT_SEND = VsmCode(0x84140106);
constexpr VsmErrorType VSM_E_NO_EVENT_HANDLER = VsmCode(0x84140107);
constexpr VsmErrorType VSM_E_DUPLICATE_ID = VsmCode(0x84140108);
constexpr VsmErrorType VSM_E_ROLLBACK_COPY = VsmCode(0x84140109);
constexpr VsmErrorType VSM_E_CLONE = VsmCode(0x8414010A);
constexpr VsmErrorType VSM_E_UNUSED = VsmCode(0x8414010B);
constexpr VsmErrorType VSM_E_BAD_QUEUE_COMMAND = VsmCode(0x8414010C);
constexpr VsmErrorType VSM_E_NULL_POINTER = VsmCode(0x8414010D);
constexpr VsmErrorType VSM_E_PARENT_NOT_FOUND = VsmCode(0x8414010E);
constexpr VsmErrorType VSM_E_UNINITIALIZED = VsmCode(0x8414010F);
constexpr VsmErrorType VSM_E_LAUNCH_FAILED = VsmCode(0x84140110);
constexpr VsmErrorType VSM_E_SERVICES_NOT_FOUND = VsmCode(0x84140111);
constexpr VsmErrorType VSM_E_INIT_NOT_INSTALLED = VsmCode(0x84140112);
constexpr VsmErrorType VSM_E_INCOMPATIBLE_VERSION = VsmCode(0x84140113);
constexpr VsmErrorType VSM_E_LAUNCH_MEMORY = VsmCode(0x84140114);
// The server refuses this program's version.
constexpr VsmErrorType VSM_E_SOFTWARE_VERSION = VsmCode(0x84140115);

// Non-fatal failures.
constexpr VsmErrorType VSM_E_OBJECT_DELETED = VsmCode(0x88040100);
// Low numbers repeat between groups: 0x0101 is also the end of VSM_E_NOT_IMPLEMENTED,
// VSM_E_OBJECT_NOT_FOUND and VSM_S_ALREADY_COMPRESSED. Only the whole 32 bits identify a code.
constexpr VsmErrorType VSM_E_TIMEOUT = VsmCode(0x88040101);
constexpr VsmErrorType VSM_E_BROADCAST_IN_PROGRESS = VsmCode(0x88040102);
constexpr VsmErrorType VSM_E_REMOTE_OWNER = VsmCode(0x88040103);
constexpr VsmErrorType VSM_E_NO_INTERFACE = VsmCode(0x88040104);
constexpr VsmErrorType VSM_E_CANNOT_CONNECT = VsmCode(0x88040105);
constexpr VsmErrorType VSM_E_BAD_LOGON = VsmCode(0x88040106);
constexpr VsmErrorType VSM_E_BAD_COMMUNITY = VsmCode(0x88040107);
constexpr VsmErrorType VSM_E_BAD_STUDIO = VsmCode(0x88040108);
constexpr VsmErrorType VSM_E_PERMISSION = VsmCode(0x88040109);
// Numbers within a group have gaps; 0x8804010A has neither a constant here nor a row in the
// message table.
constexpr VsmErrorType VSM_E_EVENTS_BLOCKED = VsmCode(0x8804010B);
constexpr VsmErrorType VSM_E_SYSTEM = VsmCode(0x8804010C);
constexpr VsmErrorType VSM_E_TRANSACTION_IN_PROGRESS = VsmCode(0x8804010D);
constexpr VsmErrorType VSM_E_MEDIA_WRITE = VsmCode(0x8804010E);
constexpr VsmErrorType VSM_E_CANNOT_CANCEL = VsmCode(0x8804010F);
constexpr VsmErrorType VSM_E_INCOMPATIBLE_PROJECT = VsmCode(0x88040110);
constexpr VsmErrorType VSM_E_PROJECT_SCHEDULED_FOR_DELETION = VsmCode(0x88040111);
constexpr VsmErrorType VSM_E_MAC_ONLY_FILE = VsmCode(0x88040112);
constexpr VsmErrorType VSM_E_FTP_LOGIN = VsmCode(0x88040113);
constexpr VsmErrorType VSM_E_FTP_TRANSACTION = VsmCode(0x88040114);
// Differs from VSM_E_POST_RECEIVE_ENABLED, 0x88140126, in the usage bit alone.
constexpr VsmErrorType VSM_E_NO_POST_FLAGS = VsmCode(0x88040126);
// A rejoin found that the session moved on while the link was down.
constexpr VsmErrorType VSM_E_SESSION_REVISION = VsmCode(0x8804012D);
// Account refusals of the server.
constexpr VsmErrorType VSM_E_ACCOUNT_SUSPENDED = VsmCode(0x8804012A);
// The message table has no row for this code, nor for VSM_E_ACCOUNT_SUSPENDED and
// VSM_E_USER_SUSPENDED, so VsmErrorDescription answers all three with its text for unknown errors.
constexpr VsmErrorType VSM_E_NO_ACCOUNT = VsmCode(0x88040131);
constexpr VsmErrorType VSM_E_USER_SUSPENDED = VsmCode(0x88040133);
constexpr VsmErrorType VSM_E_NO_LONGER_SUPPORTED = VsmCode(0x88040134);
constexpr VsmErrorType VSM_E_SESSION_KEY_REQUIRED = VsmCode(0x88040140);
constexpr VsmErrorType VSM_E_PLUGIN_LOAD = VsmCode(0x8804A000);
constexpr VsmErrorType VSM_E_PLUGIN_SYMBOLS = VsmCode(0x8804A001);
constexpr VsmErrorType VSM_E_PLUGIN_NOT_LOADED = VsmCode(0x8804A002);
constexpr VsmErrorType VSM_E_PLUGIN_NOT_FOUND = VsmCode(0x8804A003);
constexpr VsmErrorType VSM_E_PLUGIN_UNSUPPORTED_TYPE = VsmCode(0x8804A004);
constexpr VsmErrorType VSM_E_PLUGIN_UNEXPECTED_FORMAT = VsmCode(0x8804A006);
constexpr VsmErrorType VSM_E_PLUGIN_INVALID_FILE = VsmCode(0x8804A007);
constexpr VsmErrorType VSM_E_PLUGIN_OPEN_OUTPUT = VsmCode(0x8804A008);
constexpr VsmErrorType VSM_E_PLUGIN_WRITE_OUTPUT = VsmCode(0x8804A009);
// The cache's locator files (these have no text of their own).
constexpr VsmErrorType VSM_E_LOCATOR_MEDIA_MISSING = VsmCode(0x8804B001);
constexpr VsmErrorType VSM_E_LOCATOR_FILE_OPEN = VsmCode(0x8804B002);
constexpr VsmErrorType VSM_E_LOCATOR_FORMAT = VsmCode(0x8804B004);
constexpr VsmErrorType VSM_E_LOCATOR_NOT_FOUND = VsmCode(0x8804B005);
constexpr VsmErrorType VSM_E_LOCATOR_MEDIA_GONE = VsmCode(0x8804B006);
// Unlike the locator codes before it, this one has a row in the message table.
constexpr VsmErrorType VSM_E_FILE_DELETE = VsmCode(0x8804B008);

// Usage errors of the caller (logic errors).
constexpr VsmErrorType VSM_E_PROJECT_EXISTS = VsmCode(0x88140100);
constexpr VsmErrorType VSM_E_OBJECT_NOT_FOUND = VsmCode(0x88140101);
constexpr VsmErrorType VSM_E_OBJECT_MODEL = VsmCode(0x88140102);
constexpr VsmErrorType VSM_E_NOT_LOGGED_IN = VsmCode(0x88140103);
constexpr VsmErrorType VSM_E_NOT_PARENT = VsmCode(0x88140104);
constexpr VsmErrorType VSM_E_BROADCAST_NOT_IN_PROGRESS = VsmCode(0x88140105);
// Non-fatal, whereas VSM_E_LAUNCH_MEMORY carries the fatal bit.
constexpr VsmErrorType VSM_E_OUT_OF_MEMORY = VsmCode(0x88140106);
constexpr VsmErrorType VSM_E_CREATE_OBJECT = VsmCode(0x88140107);
constexpr VsmErrorType VSM_E_CAST = VsmCode(0x88140108);
constexpr VsmErrorType VSM_E_UNEXPECTED_TYPE = VsmCode(0x88140109);
constexpr VsmErrorType VSM_E_NOT_ENOUGH_DATA = VsmCode(0x8814010A);
constexpr VsmErrorType VSM_E_MORE_DATA = VsmCode(0x8814010B);
constexpr VsmErrorType VSM_E_QUEUE_EMPTY = VsmCode(0x8814010C);
constexpr VsmErrorType VSM_E_UNDEFINED_RENDERING = VsmCode(0x8814010D);
constexpr VsmErrorType VSM_E_ARGUMENT = VsmCode(0x8814010E);
constexpr VsmErrorType VSM_E_INCOMPATIBLE_MEDIA = VsmCode(0x8814010F);
constexpr VsmErrorType VSM_E_NO_MEDIA_FORMAT = VsmCode(0x88140110);
constexpr VsmErrorType VSM_E_FILE_NOT_FOUND = VsmCode(0x88140111);
constexpr VsmErrorType VSM_E_NO_PLUGINS = VsmCode(0x88140112);
constexpr VsmErrorType VSM_E_FILE_NAME = VsmCode(0x88140113);
constexpr VsmErrorType VSM_E_RENDERING_NOT_INITIALIZED = VsmCode(0x88140114);
constexpr VsmErrorType VSM_E_NOT_SUPPORTED = VsmCode(0x88140115);
constexpr VsmErrorType VSM_E_SERVICES_NOT_INITIALIZED = VsmCode(0x88140116);
constexpr VsmErrorType VSM_E_USAGE = VsmCode(0x88140117);
constexpr VsmErrorType VSM_E_CACHE_FOLDER_CREATE = VsmCode(0x88140118);
constexpr VsmErrorType VSM_E_NO_CACHE_FOLDER = VsmCode(0x88140119);
constexpr VsmErrorType VSM_E_RENDERING_TYPE_UNSUPPORTED = VsmCode(0x8814011B);
constexpr VsmErrorType VSM_E_LOCALLY_MODIFIED = VsmCode(0x8814011C);
constexpr VsmErrorType VSM_E_NO_PROJECT = VsmCode(0x8814011D);
constexpr VsmErrorType VSM_E_NO_STUDIO = VsmCode(0x8814011E);
constexpr VsmErrorType VSM_E_NOT_SUBSCRIBED = VsmCode(0x8814011F);
constexpr VsmErrorType VSM_E_BAD_PROJECT_FOLDER = VsmCode(0x88140120);
// Carries the usage bit, which VSM_E_MEDIA_WRITE lacks, so the two results of
// LocalWriteFailureCode differ for code that tests that bit.
constexpr VsmErrorType VSM_E_DISK_SPACE = VsmCode(0x88140123);
constexpr VsmErrorType VSM_E_ALREADY_RENDERING = VsmCode(0x88140124);
constexpr VsmErrorType VSM_E_BAD_FILE_NAME_CHARACTERS = VsmCode(0x88140125);
constexpr VsmErrorType VSM_E_POST_RECEIVE_ENABLED = VsmCode(0x88140126);

// The code of a local write that failed with errno error: a full disk (or
// quota) is told apart, for its remedy is room.
constexpr VsmErrorType LocalWriteFailureCode(int error) {
    // Any other value, 0 included, gives VSM_E_MEDIA_WRITE, so this is meant to be called only
    // once a write has failed, with the errno value taken before another call can change it.
    return error == ENOSPC || error == EDQUOT ? VSM_E_DISK_SPACE : VSM_E_MEDIA_WRITE;
}
