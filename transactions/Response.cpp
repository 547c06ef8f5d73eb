/*
 * Turns a received message into the state a transaction judges: the header first, then either the
 * success body or the failure details. A failure can reach the user from here, as a message box or
 * an address. Arrival numbers come from one process-wide counter, so that a transaction can ignore
 * answers read before its request went out.
 */
#include "transactions/Response.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

#include <atomic>

namespace {

std::atomic<uint64_t> s_latestArrival{0};

} // namespace

CResponse::~CResponse() = default;

void CResponse::MarkArrival() {
    // Incrementing first makes the earliest number 1, which keeps 0 free to mean unnumbered.
    if (m_arrival == 0)
        m_arrival = ++s_latestArrival;
}

uint64_t CResponse::LatestArrival() {
    return s_latestArrival.load();
}

void CResponse::ReadFailureBody(CStreamMessage*) {}

void CResponse::Initialize(CMessage* message) {
    CLogScope scope(LOG_SOURCE_SCOM, "CResponse::Initialize");
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    if (!stream)
        return;
    m_success = stream->GetBoolProperty("Success");
    m_msgType = stream->GetInt32Property("MsgType");
    m_totalMsgs = stream->GetInt32Property("TotalMsgs");
    m_msgNum = stream->GetInt32Property("MsgNum");
    m_txnNumber = stream->GetInt32Property("TxnNumber");
    VSM_LOG(LOG_LEVEL_INFO, "Success = " << (m_success ? 1 : 0) << ", MsgType:" << m_msgType
                                         << ", TotalMsgs:" << m_totalMsgs
                                         << ", MsgNum:" << m_msgNum);
    // Numbered as its count, the answer is its own last part: "0 of 0" is a
    // whole answer in one, taken as its first and last part.
    if (m_msgNum == 0 && m_totalMsgs == 0)
        SetPart(1, 1);
    if (m_success) {
        ReadSuccessBody(stream);
        return;
    }
    m_serverErrorCode = stream->GetInt32Property("ErrorCode");
    // A sent code of 0 becomes VSM_E_UNKNOWN here, while m_serverErrorCode keeps the 0 for the
    // log.
    m_errorCode = VsmFailed(m_serverErrorCode) ? m_serverErrorCode : VSM_E_UNKNOWN;
    m_reason = stream->GetStringProperty("Reason");
    const bool messageBox = stream->GetBoolProperty("DoMessageBox");
    // A box takes the address along with its text; an address without a box goes to the sink; a
    // box without an address is dropped when ToldOfRefusalElsewhere is true.
    const std::string url = stream->GetStringProperty("Url");
    // A page offered with the text stays in the server's box: only it opens it.
    if (messageBox && !(url.empty() && ToldOfRefusalElsewhere())) {
        const bool yesNo = stream->GetBoolProperty("YesNo");
        if (IServerCommunication* communication = GetServerCommunication())
            communication->FireOnServerMessage(m_reason.c_str(), url.c_str(), yesNo ? 1 : 0);
    } else if (!url.empty() && m_sink) {
        m_sink->OnUrlReceived(url.c_str());
    }
    ReadFailureBody(stream);
}
