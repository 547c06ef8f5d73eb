/*
 * Carries a request for ownership from one user to another, with the ownership data as a byte
 * buffer that this object owns. The sender's buffer is moved in and written out by WriteMsgBody;
 * the receiver's is rebuilt by Initialize, extended with the asking user's number, lent to the
 * event sink by Execute and then freed.
 */
#include "transactions/RequestOwnershipMsg.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/ServerMessageClassIds.h"
#include "persistence/Status.h"
#include "transactions/OwnershipBody.h"
#include "transactions/ServerMsgType.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

namespace {

std::string PrivateChatTopic() {
    IServerCommunication* communication = GetServerCommunication();
    return communication ? communication->GetPrivateChatTopicName() : std::string();
}

} // namespace

CRequestOwnershipMsg::CRequestOwnershipMsg()
    : CClientMessage(MSGTYPE_REQUEST_OWNERSHIP_MSG, std::string()) {}

CRequestOwnershipMsg::CRequestOwnershipMsg(std::unique_ptr<CPersistentMemoryBuffer> ownership,
                                           int32_t destinationUser, int32_t sourceUser,
                                           int32_t sessionId)
    : CClientMessage(MSGTYPE_REQUEST_OWNERSHIP_MSG, PrivateChatTopic()),
      m_ownership(std::move(ownership)), m_destinationUser(destinationUser),
      m_sourceUser(sourceUser), m_sessionId(sessionId) {}

CRequestOwnershipMsg::~CRequestOwnershipMsg() = default;

void CRequestOwnershipMsg::Initialize(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    if (!stream)
        return;
    m_sessionId = stream->GetInt32Property("SessionId");
    m_sourceUser = stream->GetInt32Property("SrcUserId");
    m_destinationUser = stream->GetInt32Property("DestUserId");
    m_ownership = ReadOwnershipBody(*stream);
    // The receiver learns who asks from the body's end.
    if (m_ownership) {
        // Moving to the end first makes the number follow the data instead of overwriting it.
        m_ownership->SetPosition(m_ownership->GetSize());
        *m_ownership << m_sourceUser;
        // Back to the start, so that the sink reads the data from its beginning.
        m_ownership->ResetPosition();
    }
}

void CRequestOwnershipMsg::WriteMsgBody(CStreamMessage* message) {
    // A missing buffer is sent as BodySize 0 with no body bytes.
    const int32_t size = m_ownership ? m_ownership->GetSize() : 0;
    message->SetInt32Property("SessionId", m_sessionId);
    message->SetInt32Property("SrcUserId", m_sourceUser);
    message->SetInt32Property("DestUserId", m_destinationUser);
    message->SetInt32Property("BodySize", size);
    if (size > 0)
        message->WriteBodyBytes(m_ownership->GetBuffer(), static_cast<uint32_t>(size));
}

void CRequestOwnershipMsg::Execute() {
    IJMSEvents* sink = GetEventSink();
    // The user's own request is not reported back to them.
    if (sink && m_sourceUser != CStatus::GetStatus()->GetUserId())
        sink->OnRequestOwnership(m_ownership.get(), m_sourceUser);
    // Freed whether or not the sink was called, so the sink's pointer is good only during the call
    // and a second Execute would pass null.
    m_ownership.reset();
}

const CId& CRequestOwnershipMsg::GetClassId() const {
    return CLSID_REQUEST_OWNERSHIP_MSG;
}
