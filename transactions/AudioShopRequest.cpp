/*
 * Builds a request for the session queue whose body is a single string, copied at construction.
 */
#include "transactions/AudioShopRequest.h"

#include "transport/StreamMessage.h"

CAudioShopRequest::CAudioShopRequest(const std::string& text)
    : CRequest(REQUEST_QUEUE_SESSION, MSGTYPE_AUDIO_SHOP_REQUEST), m_text(text) {}

void CAudioShopRequest::WriteMsgBody(CStreamMessage* message) {
    message->WriteBodyString(m_text);
}
