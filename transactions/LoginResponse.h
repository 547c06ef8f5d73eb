#pragma once

#include "transactions/Response.h"

#include <functional>
#include <string>

// The server's welcome after a login: who the user is, web addresses, the
// welcome text and flags. Execute reports the logon, unless the login it
// answers has been disconnected meanwhile.
class CLoginResponse : public CResponse {
public:
    // How a delivery learns how many recipients the account may address;
    // installed by the delivery controller.
    using RecipientLimitHook = std::function<void(int32_t limit)>;
    static void SetRecipientLimitHook(RecipientLimitHook hook);

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    void ReadFailureBody(CStreamMessage* message) override;
    const CId& GetClassId() const override;

    // The timestamp of the login, handed over by the login transaction.
    void SetLoginTimestamp(const std::string& timestamp) { m_loginTimestamp = timestamp; }

    const std::string& GetUserName() const { return m_userName; }
    int32_t GetUserId() const { return m_userId; }
    bool IsKova() const { return m_kova; }
    bool WantsPings() const { return m_doPings; }

private:
    std::string m_userName;
    int32_t m_userId = 0;
    std::string m_sessionListUrl;
    std::string m_supportUrl;
    std::string m_networkUrl;
    std::string m_messagesUrl;
    std::string m_welcome;
    std::string m_loginTimestamp;
    std::string m_hostName;
    std::string m_updateUrl;
    std::string m_migrationUrl;
    int32_t m_numMessages = 0;
    bool m_kova = false;
    bool m_doPings = false;
    bool m_sorvane = false;
    int32_t m_sessionToJoin = 0;
};
