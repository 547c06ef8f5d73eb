#pragma once

#include "transactions/MediaTicketResponse.h"

#include <cstdint>
#include <string>
#include <vector>

// Where and with which ticket the media server hands out a download's files,
// and which files they are. The answer to both the download and the
// download-complete requests.
class CDownloadResponse : public CMediaTicketResponse {
public:
    struct File {
        std::string name;
        int64_t size = 0;
    };

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override {}
    const CId& GetClassId() const override;

    const std::vector<File>& GetFiles() const { return m_files; }

private:
    std::vector<File> m_files;
};
