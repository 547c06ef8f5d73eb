#pragma once

#include "transactions/Response.h"

#include <cstdint>
#include <string>
#include <vector>

// The answer to the post and post-complete requests: where the media server
// is, the ticket of the post, and per file what the media server already
// holds of it. A commit's answer may carry nothing but its header.
class CPostResponse : public CResponse {
public:
    struct File {
        std::string name;
        int64_t serverBytes = 0;
    };

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override {}
    const CId& GetClassId() const override;

    const std::string& GetHost() const { return m_host; }
    int32_t GetPort() const { return m_port; }
    const std::string& GetTicket() const { return m_ticket; }
    const std::vector<File>& GetFiles() const { return m_files; }

private:
    std::string m_host;
    int32_t m_port = 0;
    std::string m_ticket;
    std::vector<File> m_files;
};
