/*
 * Reads the ticket, then a name and a held byte count per file, which the post transaction matches
 * to its own files by name. In delivery mode each entry also registers aggregate work of zero
 * size.
 */
#include "transactions/PostResponse.h"

#include "foundation/ServerMessageClassIds.h"
#include "persistence/Status.h"
#include "transactions/BodyLimits.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transport/StreamMessage.h"

namespace {

// The least an entry takes: an empty name and the byte count.
constexpr int64_t kMinimumEntryBytes = 4 + 8;

} // namespace

void CPostResponse::ReadSuccessBody(CStreamMessage* message) {
    const int32_t count = message->GetInt32Property("FileCount");
    // Keeps the ticket from being read out of an answer with no body. With a body, the ticket is
    // read even for a count of 0.
    if (message->GetBodySize() == 0 && count == 0)
        return;
    ReadTicket(*message);
    // Comes before the reserve, which trusts the count: at 12 bytes an entry, 5 files need at
    // least 60.
    RequireBodyItems(*message, count, kMinimumEntryBytes);
    const bool delivery = CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY;
    ITransferProgress* progress = delivery ? GetTransferProgress() : nullptr;
    m_files.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        File file;
        file.name = message->ReadBodyString();
        file.serverBytes = message->ReadBodyInt64();
        m_files.push_back(std::move(file));
        if (progress)
            progress->AddAggregateWork(CFtpTxn::kDeliveryAggregateTask, 0, 0);
    }
}

const CId& CPostResponse::GetClassId() const {
    return CLSID_POST_RESPONSE;
}
