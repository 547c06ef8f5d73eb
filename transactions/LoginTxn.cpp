#include "transactions/LoginTxn.h"

#include "foundation/Digest.h"
#include "foundation/ErrorCodes.h"
#include "transactions/LoginRequest.h"
#include "transactions/LoginResponse.h"
#include "transactions/TimestampRequest.h"
#include "transactions/TimestampResponse.h"
#include "transport/IServerCommunication.h"

#include <cstdlib>
#include <cstring>

namespace {

// The login's two parts.
constexpr int32_t kTimestampPart = 1;
constexpr int32_t kLoginPart = 2;
constexpr int32_t kLoginParts = 2;
// Answers of another kind to the time-stamp's request before the logon fails.
constexpr int32_t kMostOtherTimestampAnswers = 2;

// Secrets do not linger in freed memory.
void Wipe(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

CLoginTxn::CLoginTxn(const std::string& userName, const std::string& secret, Secret form)
    : m_passwordDigest(form == Secret::PASSWORD ? HexDigest(secret) : secret),
      m_userName(userName) {}

CLoginTxn::~CLoginTxn() {
    Wipe(m_passwordDigest);
}

std::string CLoginTxn::HexDigest(const std::string& text) {
    std::unique_ptr<char, decltype(&std::free)> hex(MD5HexString(text.c_str()), &std::free);
    return hex ? std::string(hex.get()) : std::string();
}

std::string CLoginTxn::LoginDigest(const std::string& passwordDigest,
                                   const std::string& timestamp) {
    std::string challenge = passwordDigest + timestamp;
    std::string digest = HexDigest(challenge);
    Wipe(challenge);
    return digest;
}

void CLoginTxn::DoStart() {
    if (!IsExpedited() && ServerCommunication())
        ServerCommunication()->SetConnectionState(1);
}

std::unique_ptr<CRequest> CLoginTxn::DoCreateNextRequest() {
    std::unique_ptr<CRequest> request;
    if (!m_timestampReceived) {
        request = std::make_unique<CTimestampRequest>(m_userName);
        request->SetPart(kTimestampPart, kLoginParts);
    } else {
        std::string digest = LoginDigest(m_passwordDigest, m_timestamp);
        request = std::make_unique<CLoginRequest>(m_userName, digest);
        Wipe(digest);
        request->SetPart(kLoginPart, kLoginParts);
    }
    return request;
}

void CLoginTxn::OnResponse(CResponse* response) {
    if (!m_timestampReceived) {
        if (auto* timestamp = dynamic_cast<CTimestampResponse*>(response)) {
            m_timestamp = timestamp->GetTimestamp();
            m_timestampReceived = true;
        } else if (++m_otherTimestampAnswers >= kMostOtherTimestampAnswers) {
            // Another kind of success gave no time-stamp, and the time-stamp
            // is asked for again; a server that keeps answering so would be
            // asked for ever. Taken as the last answer, the second fails the
            // logon (the login never answered).
            response->SetPart(1, 1);
        }
        return;
    }
    if (auto* login = dynamic_cast<CLoginResponse*>(response)) {
        login->SetLoginTimestamp(m_timestamp);
        m_loginAnswered = true;
    }
}

void CLoginTxn::DoPassed() {
    if (!m_loginAnswered)
        Fail(VSM_E_UNREADABLE_SERVER_MESSAGE);
}

bool CLoginTxn::IsAnswer(const CResponse& response) const {
    return m_timestampReceived || !dynamic_cast<const CLoginResponse*>(&response);
}

void CLoginTxn::DoFailed(CResponse* response) {
    // Without a failing answer: one that could not be read, or a lost link.
    const int32_t code = FailureCode(response);
    Fail(response || code == VSM_E_UNREADABLE_SERVER_MESSAGE ? code : VSM_E_CONNECTION);
}

bool CLoginTxn::EndUnanswered() {
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    Fail(VSM_E_CANNOT_CONNECT);
    return true;
}

void CLoginTxn::Fail(int32_t error) {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    if (IsExpedited())
        communication->OnReconnectFailed(error);
    else
        communication->FireOnLogonFailed(error);
}
