#pragma once

// A transfer transaction driven straight from the caller's thread, outside a
// transaction handler: the transfer routines aimed at one media server with
// one ticket. Tests and the transfer benchmark use it.
#include "persistence/Blowfish.h"
#include "transactions/FtpTxn.h"

#include <cstdint>
#include <string>

namespace vsm::test {

class DirectFtpTxn : public CFtpTxn {
public:
    DirectFtpTxn(uint16_t port, const std::string& ticket, bool encrypted) : CFtpTxn(false) {
        m_host = "127.0.0.1";
        m_port = port;
        m_ticket = ticket;
        m_encrypted = encrypted;
    }
    // Keys the cipher directly rather than from the session's key text.
    void UseKey(const uint8_t* key, int32_t size) {
        m_cipherKeyed = CBlowfish::SetKey(&m_cipher, key, size) == VSM_OK;
    }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}
    void ReportProgress(int64_t, bool) override {}
};

} // namespace vsm::test
