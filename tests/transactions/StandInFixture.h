#pragma once

// The transactions against the stand-in collaboration server: a real message
// manager and transaction handler, the system requests queue feeding a queue
// listener, and a recording server communication. One stand-in serves every
// test of a suite; account "ann" (password "secret", user 7) exists.
#include "persistence/Status.h"
#include "tests/foundation/ScopedTestLog.h"
#include "tests/support/DevServer.h"
#include "tests/transactions/GateTxn.h"
#include "tests/transactions/RecordingServer.h"
#include "transactions/ConnectTxn.h"
#include "transactions/LoginTxn.h"
#include "transactions/QueueListener.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vsm::test {

class StandInFixture : public ::testing::Test {
protected:
    static constexpr int32_t kAnn = 7;

    static void SetUpTestSuite() {
        s_devServer = new DevServer;
        s_devServer->Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    }
    static void TearDownTestSuite() {
        delete s_devServer;
        s_devServer = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_devServer && s_devServer->IsRunning());
        m_prefs = GetNetworkPrefs();
        m_prefs->m_srvrRspTimeout = 1;
        m_prefs->m_srvrCancelTimeout = 1;
        CStatus* status = CStatus::GetStatus();
        status->SetMode(APP_MODE_COLLABORATION);
        status->SetUserId(0);
        status->SetSessionId(0);
        status->SetUserName("");
        queue.SetEventSink(&server);
        CreateMessageManager();
        CreateTxnHandler();
    }
    void TearDown() override {
        DestroyTxnHandler();
        DestroyMessageManager();
    }

    DevServer& Stand() { return *s_devServer; }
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
    bool WaitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Handler().IsBusy()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    ScopedTestLog testLog;
    RecordingServer server;
    CallLog& log = server.log;
    CQueueListener queue;

private:
    static inline DevServer* s_devServer = nullptr;
    std::shared_ptr<CNetworkPrefs> m_prefs;
};

} // namespace vsm::test
