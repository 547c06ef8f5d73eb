#pragma once

#include "transactions/PostFileEntry.h"
#include "transactions/Request.h"

class CId;

// Asks the server to commit a post: whether every file arrived whole, then
// each file's name and whether it did, with the bytes that went to the cache
// mirror and the host product's id.
class CPostCompleteRequest : public CRequest {
public:
    // The list stays the caller's. A cancelled post says it is incomplete
    // whatever its files, so that nothing of it is committed.
    CPostCompleteRequest(const PostFileList& files, int64_t mirrorBytes, const CId& productId,
                         bool cancelled = false);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    const PostFileList& m_files;
    int64_t m_mirrorBytes;
    std::string m_productId;
    bool m_cancelled;
};
