#pragma once

#include "transactions/ServerTxn.h"

#include <string>

// Proves the user's password to the server with a timestamp challenge: step 1
// asks for the timestamp, step 2 sends the login with a digest of the password
// and that timestamp. Only the first-stage digest of the password is kept, so
// the password itself never stays in memory here.
class CLoginTxn : public CServerTxn {
public:
    enum class Secret {
        // The password as the user typed it.
        PASSWORD,
        // MD5HexString of the password, for callers that keep no password.
        PASSWORD_DIGEST,
    };

    CLoginTxn(const std::string& userName, const std::string& secret,
              Secret form = Secret::PASSWORD);
    ~CLoginTxn() override;

    // MD5HexString(MD5HexString(password) + timestamp), from the first stage.
    static std::string LoginDigest(const std::string& passwordDigest, const std::string& timestamp);
    // MD5HexString of a text, as a string.
    static std::string HexDigest(const std::string& text);

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> DoCreateNextRequest() override;
    void DoFailed(CResponse* response) override;
    // The last answer was not the login's: the server sent a success this
    // logon did not ask for, and nobody is logged on.
    void DoPassed() override;
    void DoCancel() override {}
    void OnResponse(CResponse* response) override;
    // The login's answer before the login was asked is none: carried out, it
    // would log on with what the server made up.
    bool IsAnswer(const CResponse& response) const override;
    // A server that takes the connection and never answers the logon fails
    // it: sent again it would wait for ever.
    bool EndUnanswered() override;

private:
    void Fail(int32_t error);

    std::string m_passwordDigest;
    std::string m_userName;
    std::string m_timestamp;
    bool m_timestampReceived = false;
    bool m_loginAnswered = false;
    int32_t m_otherTimestampAnswers = 0;
};
