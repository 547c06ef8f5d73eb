/*
 * Builds the library's request blocks and opens received ones for reading. Each writer fills a
 * block at the offsets taken from its layout struct and returns it unsent, so sending is left to
 * the caller. ReadSessionRequest looks the code up in a table and hands the block to a reader that
 * enforces that layout.
 */
#include "channel/SessionRequestMsg.h"

#include "foundation/Id.h"

using namespace vsm::sessionrequest;

namespace {

struct RequestLayout {
    int32_t code;
    int32_t size;
    CCmdBlockReader::PayloadWords words;
};

using Words = CCmdBlockReader::PayloadWords;

// Only the codes ReadSessionRequest accepts are listed. MSG_REGISTER_CUSTOM_DATA_TYPE,
// MSG_LOAD_SESSION and MSG_YOMAMAS_REQUEST are written here too but have no row, so their blocks
// are refused there. CRequestBlock keeps a table of the same codes, and a changed layout has to
// match in both.
constexpr RequestLayout kRequestLayouts[] = {
    {MSG_REQUEST_LOAD_SESSION, sizeof(CLoadSessionRequestMsg), Words::None},
    {MSG_REQUEST_CREATE_SESSION, sizeof(CCreateSessionRequestMsg), Words::Flagged},
    {MSG_REQUEST_EDIT_PERMISSIONS, sizeof(CCaptionRequestMsg), Words::None},
    {MSG_EDIT_PERMISSIONS, sizeof(CEditPermissionsMsg), Words::None},
    {MSG_REQUEST_VESMAR_PREFS, VSM_MSG_HEADER_SIZE, Words::None},
    {MSG_USE_SESSION_REQUESTS, VSM_MSG_HEADER_SIZE, Words::None},
    {MSG_SERVICES_QUERY, sizeof(CLongRequestMsg), Words::None},
};

// No block has this size: a code without layout refuses every block.
constexpr int32_t kNoLayout = -1;

// Shared by the requests whose only field is a long at 16; the code alone tells them apart.
CCmdBlockWriter WriteLongRequest(int32_t code, int32_t value) {
    CCmdBlockWriter block(code, sizeof(CLongRequestMsg));
    block.PutLong(kLongAt, value);
    return block;
}

} // namespace

CCmdBlockWriter WriteRegisterDataType(const CId& dataType) {
    CCmdBlockWriter block(MSG_REGISTER_CUSTOM_DATA_TYPE, sizeof(CRegisterDataTypeMsg));
    block.PutId(kDataTypeAt, dataType);
    return block;
}

CCmdBlockWriter WriteLoadSession(int32_t sessionNumber) {
    return WriteLongRequest(MSG_LOAD_SESSION, sessionNumber);
}

CCmdBlockWriter WriteServicesQuery(bool criticalOperation) {
    // The flag travels as a whole long, 1 or 0, to fit the shared 20-byte layout.
    return WriteLongRequest(MSG_SERVICES_QUERY, criticalOperation ? 1 : 0);
}

CCmdBlockWriter WriteYoMamasRequest(const std::string& sessionName, int32_t parentSessionId,
                                    int32_t sampleRate, int32_t bitDepth) {
    CCmdBlockWriter block(MSG_YOMAMAS_REQUEST, sizeof(CYoMamasRequestMsg));
    // This name field is 64 bytes, not the 256 of the other texts, so a name of 100 ASCII
    // characters arrives as its first 63 and the NUL.
    block.PutText(kNewSessionNameAt, kNewSessionNameWidth, sessionName);
    block.PutLong(kNewParentAt, parentSessionId);
    block.PutLong(kNewSampleRateAt, sampleRate);
    block.PutLong(kNewBitDepthAt, bitDepth);
    return block;
}

CCmdBlockWriter WriteLoadSessionRequest(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                        int32_t bitDepth, const std::string& caption) {
    CCmdBlockWriter block(MSG_REQUEST_LOAD_SESSION, sizeof(CLoadSessionRequestMsg));
    block.PutLong(kLoadFolderIdAt, folderId);
    block.PutLong(kLoadItemIdAt, itemId);
    block.PutLong(kLoadSampleRateAt, sampleRate);
    block.PutLong(kLoadBitDepthAt, bitDepth);
    block.PutText(kLoadCaptionAt, kTextWidth, caption);
    return block;
}

CCmdBlockWriter WriteCreateSessionRequest(const std::string& caption,
                                          const std::string& sessionName, int32_t sampleRate,
                                          int32_t bitDepth, const void* customInfo,
                                          int32_t customInfoSize) {
    // The custom information is given to the writer at construction, as payload beside the fixed
    // fields. Those start at 24 rather than 16, because the payload size and slot take the eight
    // bytes after the header.
    CCmdBlockWriter block(MSG_REQUEST_CREATE_SESSION, sizeof(CCreateSessionRequestMsg), customInfo,
                          customInfoSize);
    block.PutText(kCreateCaptionAt, kTextWidth, caption);
    block.PutText(kCreateNameAt, kTextWidth, sessionName);
    block.PutLong(kCreateSampleRateAt, sampleRate);
    block.PutLong(kCreateBitDepthAt, bitDepth);
    return block;
}

CCmdBlockWriter WriteEditPermissionsRequest(const std::string& caption) {
    CCmdBlockWriter block(MSG_REQUEST_EDIT_PERMISSIONS, sizeof(CCaptionRequestMsg));
    block.PutText(kEditCaptionAt, kTextWidth, caption);
    return block;
}

CCmdBlockWriter WriteEditPermissions(int32_t id, int32_t kind) {
    CCmdBlockWriter block(MSG_EDIT_PERMISSIONS, sizeof(CEditPermissionsMsg));
    block.PutLong(kEditIdAt, id);
    block.PutLong(kEditKindAt, kind);
    return block;
}

// Takes the block over whatever the outcome. A refusal is kept as the reader's result instead of
// thrown, so the caller has to check that result before using the fields.
CCmdBlockReader ReadSessionRequest(CVsmMsg* block, int32_t code, const char* context) {
    for (const RequestLayout& layout : kRequestLayouts)
        if (layout.code == code)
            return CCmdBlockReader(block, code, layout.size, layout.words, context,
                                   CCmdBlockReader::Refusal::ResultKept);
    // An unknown code still goes through a reader, so that the block is freed and the refusal
    // reported like any other.
    return CCmdBlockReader(block, code, kNoLayout, Words::None, context,
                           CCmdBlockReader::Refusal::ResultKept);
}
