#include "transactions/QueueListener.h"

#include "transactions/MessageFactories.h"
#include "transactions/Response.h"
#include "transactions/ServerMsgType.h"
#include "transactions/TxnHandler.h"
#include "transport/IServerCommunication.h"

void CQueueListener::OnMessage(CMessage* message) {
    std::unique_ptr<CResponse> response = ResponseFactory(message);
    if (!response)
        return;
    response->MarkArrival();
    response->SetEventSink(m_sink.load());
    response->Initialize(message);
    CTxnHandler* handler = nullptr;
    // Ownership answers go to the ownership handler when one is named, else
    // to the process-wide one like every other response.
    if (response->GetMsgType() == MSGTYPE_SET_OWNERSHIP_RESPONSE) {
        if (IServerCommunication* communication = GetServerCommunication())
            handler = communication->GetOwnershipTxnHandler();
    }
    if (!handler)
        handler = GetTxnHandler();
    if (handler)
        handler->QueueResponse(std::move(response));
}
