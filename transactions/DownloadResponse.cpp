#include "transactions/DownloadResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "transport/StreamMessage.h"

void CDownloadResponse::ReadSuccessBody(CStreamMessage* message) {
    ReadTicket(*message);
    // The list runs to the end of the body: the first read that finds too few
    // bytes ends it, and an entry cut short there is dropped.
    try {
        for (;;) {
            message->ReadBodyInt32();
            File file;
            file.name = message->ReadBodyString();
            file.size = message->ReadBodyInt64();
            m_files.push_back(std::move(file));
        }
    } catch (const StreamUnderflow&) {
    }
}

const CId& CDownloadResponse::GetClassId() const {
    return CLSID_DOWNLOAD_RESPONSE;
}
