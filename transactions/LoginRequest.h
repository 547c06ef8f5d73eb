#pragma once

#include "transactions/Request.h"

#include <string>

// Step 2 of the login: the user's name and the password digest of the server's
// timestamp, with the identity of the host product.
class CLoginRequest : public CRequest {
public:
    CLoginRequest(const std::string& userName, const std::string& passwordDigest);
    void WriteMsgBody(CStreamMessage* message) override;

    // The host product's version as the server wants it: what follows the first
    // three characters, up to the first carriage return.
    static std::string TrimProductVersion(const std::string& version);

private:
    std::string m_userName;
    std::string m_passwordDigest;
};
