#include "channel/SessionRequestMsg.h"

namespace {

struct RequestLayout {
    int32_t code;
    int32_t size;
    CCmdBlockReader::PayloadWords words;
};

using Words = CCmdBlockReader::PayloadWords;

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

} // namespace

CCmdBlockReader ReadSessionRequest(CVsmMsg* block, int32_t code, const char* context) {
    for (const RequestLayout& layout : kRequestLayouts)
        if (layout.code == code)
            return CCmdBlockReader(block, code, layout.size, layout.words, context,
                                   CCmdBlockReader::Refusal::RequestResult);
    return CCmdBlockReader(block, code, kNoLayout, Words::None, context,
                           CCmdBlockReader::Refusal::RequestResult);
}
