/*
 * Writes the login as named properties of the message: the user's name, the digest just as it was
 * given, and what identifies the host product and this client. The host's version and product id
 * are asked of the server communication when the body is written, not when the request is made.
 */
#include "transactions/LoginRequest.h"

#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

namespace {

// The platform number of this client.
constexpr int32_t kPlatform = 2;
// The protocol version this client speaks.
constexpr const char* kVesmarVersion = "2.7.520.0";
// Characters ahead of the version number in the host's version text.
constexpr size_t kProductVersionPrefix = 3;

} // namespace

CLoginRequest::CLoginRequest(const std::string& userName, const std::string& passwordDigest)
    : CRequest(REQUEST_QUEUE_SYSTEM, MSGTYPE_LOGIN_REQUEST), m_userName(userName),
      m_passwordDigest(passwordDigest) {}

std::string CLoginRequest::TrimProductVersion(const std::string& version) {
    // The length is tested first because substr throws when the start lies past the end. "VX
    // 7.1\rb" becomes "7.1", and "VX " gives an empty string.
    if (version.size() <= kProductVersionPrefix)
        return std::string();
    std::string trimmed = version.substr(kProductVersionPrefix);
    const size_t end = trimmed.find('\r');
    if (end != std::string::npos)
        trimmed.erase(end);
    return trimmed;
}

// Without a server communication the body is still written, with an empty version and the text of
// NoId as the product id.
void CLoginRequest::WriteMsgBody(CStreamMessage* message) {
    IServerCommunication* communication = GetServerCommunication();
    message->SetStringProperty("UserName", m_userName);
    message->SetStringProperty("Password", m_passwordDigest);
    message->SetStringProperty(
        "ProductVersion",
        TrimProductVersion(communication ? communication->GetProductVersion() : std::string()));
    message->SetInt32Property("Platform", kPlatform);
    message->SetStringProperty(
        "ProductId", (communication ? communication->GetProductId() : CId::NoId()).ToString());
    message->SetStringProperty("VesmarVersion", kVesmarVersion);
}
