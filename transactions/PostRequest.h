#pragma once

#include "transactions/PostFileEntry.h"
#include "transactions/Request.h"

// Asks for a media-server ticket for a post: the count of files and each
// file's name, in order. Sizes are not sent.
class CPostRequest : public CRequest {
public:
    // The list stays the caller's.
    explicit CPostRequest(const PostFileList& files);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    const PostFileList& m_files;
};
