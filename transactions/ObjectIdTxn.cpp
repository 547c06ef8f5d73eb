#include "transactions/ObjectIdTxn.h"

#include "foundation/ErrorCodes.h"
#include "transactions/ObjectIdRequest.h"
#include "transactions/Response.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"

std::unique_ptr<CRequest> CObjectIdTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CObjectIdRequest>());
}

void CObjectIdTxn::DoFailed(CResponse* response) {
    IServerCommunication* communication = ServerCommunication();
    if (IsExpedited()) {
        if (communication)
            communication->OnReconnectFailed();
        return;
    }
    if (CTxnHandler* handler = TxnHandler())
        handler->FlushTxnQueues();
    if (communication)
        communication->FireOnLogonFailed(response ? response->GetErrorCode() : VSM_E_UNKNOWN);
}
