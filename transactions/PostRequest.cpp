/*
 * Writes the file count and then the names in list order. During a delivery, each name also
 * registers aggregate work of zero size with the transfer progress.
 */
#include "transactions/PostRequest.h"

#include "persistence/Status.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transport/StreamMessage.h"

// The list is read when the body is written, so it must outlive the request.
CPostRequest::CPostRequest(const PostFileList& files)
    : CRequest(REQUEST_QUEUE_SESSION, MSGTYPE_POST), m_files(files) {}

void CPostRequest::WriteMsgBody(CStreamMessage* message) {
    message->WriteBodyInt32(static_cast<int32_t>(m_files.size()));
    const bool delivery = CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY;
    ITransferProgress* progress = delivery ? GetTransferProgress() : nullptr;
    for (const CPostFileEntry& file : m_files) {
        message->WriteBodyString(file.name);
        if (progress)
            progress->AddAggregateWork(CFtpTxn::kDeliveryAggregateTask, 0, 0);
    }
}
