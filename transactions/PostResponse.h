#pragma once

#include "transactions/MediaTicketResponse.h"

#include <cstdint>
#include <string>
#include <vector>

// The answer to the post and post-complete requests: where the media server
// is, the ticket of the post, and per file what the media server already
// holds of it. A commit's answer may carry nothing but its header.
class CPostResponse : public CMediaTicketResponse {
public:
    struct File {
        std::string name;
        int64_t serverBytes = 0;
    };

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override {}
    const CId& GetClassId() const override;

    const std::vector<File>& GetFiles() const { return m_files; }

private:
    std::vector<File> m_files;
};
