#pragma once

#include "transactions/Response.h"

#include <cstdint>
#include <string>
#include <vector>

// Where and with which ticket the media server hands out a download's files,
// and which files they are. The answer to both the download and the
// download-complete requests.
class CDownloadResponse : public CResponse {
public:
    struct File {
        std::string name;
        int64_t size = 0;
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
