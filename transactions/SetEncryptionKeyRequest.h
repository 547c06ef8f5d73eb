#pragma once

#include "transactions/Request.h"

#include <string>

// Sets the encryption key of the joined session.
class CSetEncryptionKeyRequest : public CRequest {
public:
    explicit CSetEncryptionKeyRequest(const std::string& key);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_key;
};
