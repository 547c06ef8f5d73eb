/*
 * Writes a session creation: product id, name, parent folder and audio format go out as
 * properties, the custom information as raw body bytes whose length a property announces.
 */
#include "transactions/CreateSessionRequest.h"

#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

CCreateSessionRequest::CCreateSessionRequest(const std::string& sessionName, int32_t parentId,
                                             int32_t sampleRate, int32_t bitDepth,
                                             int32_t interleaving, std::vector<uint8_t> customInfo)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_CREATE_SESSION_REQUEST), m_sessionName(sessionName),
      m_parentId(parentId), m_sampleRate(sampleRate), m_bitDepth(bitDepth),
      m_interleaving(interleaving), m_customInfo(std::move(customInfo)) {}

void CCreateSessionRequest::WriteMsgBody(CStreamMessage* message) {
    IServerCommunication* communication = GetServerCommunication();
    // Asked for when the body is written; with no communication object the id falls back to
    // CId::NoId(), so the property is set either way.
    message->SetStringProperty(
        "ProductId", (communication ? communication->GetProductId() : CId::NoId()).ToString());
    message->SetStringProperty("SessionName", m_sessionName);
    message->SetInt32Property("ParentId", m_parentId);
    message->SetInt32Property("SampleRate", m_sampleRate);
    message->SetInt32Property("BitDepth", m_bitDepth);
    message->SetInt32Property("Interleaving", m_interleaving);
    // Set even when there is nothing to send: 16 bytes give 16 here and a 16-byte body, none give
    // 0 and no body.
    message->SetInt32Property("CustomInfoSize", static_cast<int32_t>(m_customInfo.size()));
    if (!m_customInfo.empty())
        message->WriteBodyBytes(m_customInfo.data(), static_cast<uint32_t>(m_customInfo.size()));
}
