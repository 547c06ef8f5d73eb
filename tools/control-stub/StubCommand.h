#pragma once

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/PostSpool.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The block of the script line "send CODE key=value...", built with its
// member constructor and sent by send, with whatever it borrows (a payload store, a post
// snapshot, a session description) kept beside it for the life of the send.
//
// Keys by code (texts percent-encoded, ids in braced text form, bytes in hex):
//   400 path load · 401 name user kova · 402 reason · 403 result text change
//   media · 404 410 asset class · 405 asset class error text · 406 408 stream
//   407 409 asset class error · 412 project · 414 error · 415 the session
//   record (project-id project-name session-id session-name parent top-parent
//   rate depth interleaving application creator creator-name project-creator
//   created modified notes total source lossless standard preview permission,
//   dates as nine comma-separated numbers), custom, project, kova · 416 error
//   text · 417 request · 418 level user session · 419 420 user ids · 421 user
//   name · 422 user · 423 table (without it nothing is sent) · 411 413 none.
struct StubCommand {
    std::function<void()> send;
    std::unique_ptr<CPersistentMemoryBuffer> buffer;
    std::unique_ptr<CPostSpool> snapshot;
    std::unique_ptr<CVsmSessionInfo> session;
};

// Throws std::invalid_argument for a code without command or a bad value.
StubCommand MakeStubCommand(int32_t code, const std::map<std::string, std::string>& values);
