#include "transactions/SetEncryptionKeyTxn.h"

#include "transactions/SetEncryptionKeyRequest.h"

#include <cstring>

CSetEncryptionKeyTxn::CSetEncryptionKeyTxn(const std::string& key) : m_key(key) {}

CSetEncryptionKeyTxn::~CSetEncryptionKeyTxn() {
    // The key is a secret: it does not linger in freed memory.
    explicit_bzero(m_key.data(), m_key.size());
}

std::unique_ptr<CRequest> CSetEncryptionKeyTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CSetEncryptionKeyRequest>(m_key));
}
