#pragma once

// The transactions against the stand-in collaboration server: a real message
// manager and transaction handler, the system requests queue feeding a queue
// listener, and a recording server communication, against the suite's
// stand-in.
#include "persistence/Status.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/StandInSuite.h"
#include "tests/transactions/GateTxn.h"
#include "tests/transactions/RecordingServer.h"
#include "transactions/ConnectTxn.h"
#include "transactions/LoginTxn.h"
#include "transactions/QueueListener.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace vsm::test {

class StandInFixture : public StandInSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp());
        UseLoggedOffClient();
        queue.SetEventSink(&server);
        CreateMessageManager();
        CreateTxnHandler();
    }
    void TearDown() override {
        DestroyTxnHandler();
        DestroyMessageManager();
    }

    DevServer& Stand() { return SharedStand(); }
    CTxnHandler& Handler() { return *GetTxnHandler(); }

    // Connects through a connect transaction and subscribes the system
    // requests queue, as the facade does when the connect passes.
    bool Connect() {
        Handler().QueueTxn(new CConnectTxn("127.0.0.1", Stand().Port()));
        if (!log.WaitFor("OnConnected"))
            return false;
        return GetMessageManager()->AddConsumers({{"q_com_vesmar_system_requests", &queue, ""}}) ==
               0;
    }
    // Connects and logs "ann" on; the status record then holds her.
    bool LogOn() {
        if (!Connect())
            return false;
        Handler().QueueTxn(new CLoginTxn("ann", "secret"));
        if (!log.WaitFor("SetConnectionState 6") || !WaitIdle())
            return false;
        CStatus::GetStatus()->SetUserId(kAnn);
        CStatus::GetStatus()->SetUserName("ann");
        log.Clear();
        return true;
    }

    // True once no transaction runs or waits.
    bool WaitIdle(int milliseconds = 10000) {
        return Eventually([this] { return !Handler().IsBusy(); }, milliseconds);
    }

    ScopedTestLog testLog;
    RecordingServer server;
    CallLog& log = server.log;
    CQueueListener queue;
};

} // namespace vsm::test
