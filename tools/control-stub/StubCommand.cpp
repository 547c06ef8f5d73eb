/*
 * Turns a message code and the key=value arguments of a script line into a block that is ready to
 * send. Small readers convert the text values and supply defaults for missing keys, and
 * MakeStubCommand picks the block type by code. SendOf builds the block at once and wraps it in a
 * callable, so bad values throw before anything is sent. Blocks that take a buffer, session or
 * snapshot get a raw pointer to an object owned by the returned StubCommand, which therefore has
 * to stay alive until send has run.
 */
#include "tools/control-stub/StubCommand.h"

#include "channel/AddUserBlock.h"
#include "channel/AssetMediaAvaliableBlock.h"
#include "channel/DataNotificationBlock.h"
#include "channel/DropUserBlock.h"
#include "channel/InitializeOwnershipBlock.h"
#include "channel/LeaveSessionBlock.h"
#include "channel/LoadSessionBlock.h"
#include "channel/LoadSessionFailedBlock.h"
#include "channel/LoadSessionRequestBlock.h"
#include "channel/LoggedOffBlock.h"
#include "channel/LoggedOnBlock.h"
#include "channel/MediaCompressFailedBlock.h"
#include "channel/MediaCompressedBlock.h"
#include "channel/MediaDecompressFailedBlock.h"
#include "channel/MediaDecompressedBlock.h"
#include "channel/MediaDownloadFailedBlock.h"
#include "channel/MediaDownloadedBlock.h"
#include "channel/PermissionsChangedBlock.h"
#include "channel/PostCompleteBlock.h"
#include "channel/RequestOwnershipBlock.h"
#include "channel/SessionCreatedBlock.h"
#include "channel/SessionDeletedBlock.h"
#include "channel/SessionDownloadFailedBlock.h"
#include "channel/SetOwnershipBlock.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/FixedText.h"
#include "tools/script/ScriptLine.h"

#include <ctime>
#include <sstream>
#include <stdexcept>

namespace {

using Values = std::map<std::string, std::string>;

// Payload stores grow by this much.
constexpr int32_t kStoreIncrement = 8192;

// A missing key and an empty value look the same to the caller; Store checks the map itself
// because it must tell them apart.
std::string Text(const Values& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// The fallback applies only when the key is missing. A value that is present goes to the parser,
// even if it is empty.
int32_t Long(const Values& values, const char* key, int32_t fallback = 0) {
    const auto found = values.find(key);
    return found == values.end() ? fallback : vsm::tools::ParseInt32(found->second);
}

int64_t Long64(const Values& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? 0 : vsm::tools::ParseInt64(found->second);
}

// Any nonzero number is true: "load=2" sets the flag, while "load=0" or no key at all leaves it
// false.
bool Flag(const Values& values, const char* key) {
    return Long(values, key) != 0;
}

// No text means CId::NoId(), so a script can leave an identifier out. Text that does not parse
// throws with the key and value in the message, instead of quietly sending NoId.
CId Id(const Values& values, const char* key) {
    const std::string text = Text(values, key);
    if (text.empty())
        return CId::NoId();
    CId id = CId::NoId();
    if (!id.FromString(text.c_str()))
        throw std::invalid_argument(std::string("not an identifier: ") + key + "=" + text);
    return id;
}

// Distinguishes three cases: no key gives a null pointer, an empty value gives a store with
// nothing in it, and "stream=0a0b" gives a store of two bytes. The caller owns the result.
std::unique_ptr<CPersistentMemoryBuffer> Store(const Values& values, const char* key) {
    if (values.find(key) == values.end())
        return nullptr;
    const std::string bytes = vsm::tools::HexDecode(Text(values, key));
    auto store = std::make_unique<CPersistentMemoryBuffer>(kStoreIncrement);
    if (!bytes.empty())
        store->Write(bytes.data(), 1, static_cast<unsigned>(bytes.size()));
    return store;
}

// Reads up to nine comma-separated numbers in the order of the fields array and puts them into
// std::tm unchanged, so months count from 0 and years from 1900: "0,30,12,5,0,120" is 12:30:00 on
// 5 January 2020. A shorter list leaves the remaining fields at 0, and a missing key gives all
// zeros.
std::tm Date(const Values& values, const char* key) {
    std::tm date{};
    int* fields[] = {&date.tm_sec,  &date.tm_min,  &date.tm_hour, &date.tm_mday, &date.tm_mon,
                     &date.tm_year, &date.tm_wday, &date.tm_yday, &date.tm_isdst};
    std::istringstream in(Text(values, key));
    std::string number;
    for (int* field : fields) {
        // Stops at the end of the text, which is what makes trailing fields optional.
        if (!std::getline(in, number, ','))
            break;
        *field = vsm::tools::ParseInt32(number);
    }
    return date;
}

// Fills a session description from the script's values; keys left out become 0, NoId or empty
// text. Numbers, identifiers and dates go straight into the data structure, while the texts and
// the custom bytes go through setters.
std::unique_ptr<CVsmSessionInfo> Session(const Values& values) {
    auto session = std::make_unique<CVsmSessionInfo>();
    SessionInfoData& data = session->Data();
    data.projectId = Long(values, "project-id");
    data.sessionId = Long(values, "session-id");
    data.parentSessionId = Long(values, "parent");
    data.topParentSessionId = Long(values, "top-parent");
    data.sampleRate = Long(values, "rate");
    data.bitDepth = Long(values, "depth");
    data.interleaving = Long(values, "interleaving");
    data.applicationId = Id(values, "application");
    data.creatorId = Id(values, "creator");
    data.creationDate = Date(values, "created");
    data.lastModDate = Date(values, "modified");
    data.totalSize = Long64(values, "total");
    data.sourceMediaSize = Long64(values, "source");
    data.losslessMediaSize = Long64(values, "lossless");
    data.standardMediaSize = Long64(values, "standard");
    data.previewMediaSize = Long64(values, "preview");
    data.permissionLevel = Long(values, "permission");
    session->SetProjectName(Text(values, "project-name").c_str());
    session->SetSessionName(Text(values, "session-name").c_str());
    session->SetCreatorName(Text(values, "creator-name").c_str());
    session->SetProjectCreatorName(Text(values, "project-creator").c_str());
    session->SetSessionNotes(Text(values, "notes").c_str());
    // The bytes are given as hexadecimal. The setter is skipped when there are none, so the
    // session keeps the custom info it was constructed with.
    const std::string custom = vsm::tools::HexDecode(Text(values, "custom"));
    if (!custom.empty())
        session->SetCustomSessionInfo(static_cast<int32_t>(custom.size()), custom.data());
    return session;
}

// A sender of the block made of the arguments, which it keeps.
template <typename Block, typename... Args> std::function<void()> SendOf(Args&&... args) {
    // Shared ownership because std::function requires a copyable callable: copies of the sender
    // refer to the same block, which lives as long as the last of them.
    auto block = std::make_shared<const Block>(std::forward<Args>(args)...);
    return [block] { block->Send(); };
}

} // namespace

// Builds the command for one code; the block exists when this returns, but nothing has been sent.
// Missing keys mostly turn into zero, NoId, empty text or a null pointer, so a line with only a
// code still makes a block. Where a block takes a pointer, the object is stored in made first.
// Returning made by value is fine for those pointers, since moving a unique_ptr leaves its object
// in place.
StubCommand MakeStubCommand(int32_t code, const Values& values) {
    StubCommand made;
    switch (code) {
    case MSG_DATA_NOTIFICATION:
        made.send = SendOf<CDataNotificationBlock>(Text(values, "path"), Flag(values, "load"));
        break;
    case MSG_LOGGED_ON:
        made.send = SendOf<CLoggedOnBlock>(Text(values, "name"), Long(values, "user"),
                                           Flag(values, "kova"));
        break;
    case MSG_LOGGED_OFF:
        made.send = SendOf<CLoggedOffBlock>(Text(values, "reason"));
        break;
    case MSG_POST_COMPLETE:
        // Either path is enough to make a snapshot, the other then being empty. With neither key,
        // the block gets a null snapshot pointer.
        if (values.count("change") || values.count("media")) {
            made.snapshot =
                std::make_unique<CPostSpool>(Text(values, "change"), Text(values, "media"));
            made.snapshot->Keep();
        }
        made.send = SendOf<CPostCompleteBlock>(Long(values, "result"), Text(values, "text"),
                                               made.snapshot.get());
        break;
    case MSG_MEDIA_DOWNLOADED:
        made.send = SendOf<CMediaDownloadedBlock>(Id(values, "asset"), Long(values, "class"));
        break;
    case MSG_MEDIA_DOWNLOAD_FAILED:
        made.send = SendOf<CMediaDownloadFailedBlock>(Id(values, "asset"), Long(values, "class"),
                                                      Long(values, "error"), Text(values, "text"));
        break;
    case MSG_MEDIA_COMPRESSED:
        // The buffer has to be in made before the block is built from its raw pointer; a local one
        // would be gone by the time send runs. Without "stream" the pointer is null.
        made.buffer = Store(values, "stream");
        made.send = SendOf<CMediaCompressedBlock>(made.buffer.get());
        break;
    case MSG_MEDIA_COMPRESS_FAILED:
        made.send = SendOf<CMediaCompressFailedBlock>(Id(values, "asset"), Long(values, "class"),
                                                      Long(values, "error"));
        break;
    case MSG_MEDIA_DECOMPRESSED:
        // Follows the same pattern as the compressed case: made owns the store and the block sees
        // only a pointer, null without the key.
        made.buffer = Store(values, "stream");
        made.send = SendOf<CMediaDecompressedBlock>(made.buffer.get());
        break;
    case MSG_MEDIA_DECOMPRESS_FAILED:
        made.send = SendOf<CMediaDecompressFailedBlock>(Id(values, "asset"), Long(values, "class"),
                                                        Long(values, "error"));
        break;
    case MSG_ASSET_MEDIA_AVAILABLE:
        made.send = SendOf<CAssetMediaAvaliableBlock>(Id(values, "asset"), Long(values, "class"));
        break;
    case MSG_LEAVE_SESSION:
        // These blocks take no arguments, so keys on the script line are ignored.
        made.send = SendOf<CLeaveSessionBlock>();
        break;
    case MSG_SESSION_CREATED:
        made.send = SendOf<CSessionCreatedBlock>(Id(values, "project"));
        break;
    case MSG_SESSION_DELETED:
        made.send = SendOf<CSessionDeletedBlock>();
        break;
    case MSG_SESSION_DOWNLOAD_FAILED:
        made.send = SendOf<CSessionDownloadFailedBlock>(Long(values, "error"));
        break;
    case MSG_LOAD_SESSION_NOTIFICATION:
        // The session is always made, even from an empty argument list, so this block never gets a
        // null one. "project" is the identifier passed beside it, separate from the numeric
        // "project-id" inside it.
        made.session = Session(values);
        made.send = SendOf<CLoadSessionBlock>(made.session.get(), Id(values, "project"),
                                              Flag(values, "kova"));
        break;
    case MSG_LOAD_SESSION_FAILED:
        made.send = SendOf<CLoadSessionFailedBlock>(Long(values, "error"), Text(values, "text"));
        break;
    case MSG_LOAD_SESSION_REQUEST:
        made.send = SendOf<CLoadSessionRequestBlock>(Long(values, "request"));
        break;
    case MSG_PERMISSIONS_CHANGED:
        // The level is the one number here that does not default to 0: a line without "level"
        // sends 1, and "level=0" must be written out to send 0.
        made.send = SendOf<CPermissionsChangedBlock>(Long(values, "level", 1), Long(values, "user"),
                                                     Long(values, "session"));
        break;
    case MSG_SET_OWNERSHIP_NOTIFICATION:
        // "ids" is raw hexadecimal stored as it is; nothing here checks that it divides into whole
        // identifiers, so a script can send a truncated list.
        made.buffer = Store(values, "ids");
        made.send = SendOf<CSetOwnershipBlock>(made.buffer.get(), Long(values, "user"));
        break;
    case MSG_REQUEST_OWNERSHIP_NOTIFICATION:
        made.buffer = Store(values, "ids");
        made.send = SendOf<CRequestOwnershipBlock>(made.buffer.get(), Long(values, "user"));
        break;
    case MSG_ADD_USER:
        made.send = SendOf<CAddUserBlock>(Long(values, "user"), Text(values, "name"));
        break;
    case MSG_DROP_USER:
        made.send = SendOf<CDropUserBlock>(Long(values, "user"));
        break;
    case MSG_INITIALIZE_OWNERSHIP:
        // The table is likewise passed on as given, and a missing key means a null pointer and not
        // an empty table.
        made.buffer = Store(values, "table");
        made.send = SendOf<CInitializeOwnershipBlock>(made.buffer.get());
        break;
    default:
        // Only codes with a case above can be sent with arguments. The stub's "bare" verb does not
        // come through here, so it can send a code that has no case.
        throw std::invalid_argument("no command has the code " + std::to_string(code));
    }
    return made;
}
