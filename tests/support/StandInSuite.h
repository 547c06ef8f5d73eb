#pragma once

#include "tests/support/DevServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#ifdef VSM_CONTROL_BUILD
#include "persistence/Status.h"
#include "transport/NetworkPrefs.h"
#endif

namespace vsm::test {

// One stand-in collaboration server for every test of a suite, started once
// because it takes a while; the account "ann" (password "secret", user 7)
// exists on it. A derived fixture's SetUp starts with
// ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp()).
class StandInSuite : public ::testing::Test {
protected:
    static constexpr int32_t kAnn = 7;

    static void SetUpTestSuite() {
        s_stand = new DevServer;
        s_stand->Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
    }
    static void TearDownTestSuite() {
        delete s_stand;
        s_stand = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(s_stand && s_stand->IsRunning()); }

    static DevServer& SharedStand() { return *s_stand; }

#ifdef VSM_CONTROL_BUILD
    // A collaboration client logged off, whose server requests time out
    // after a second so that a test of a refusal does not wait long.
    static void UseLoggedOffClient() {
        std::shared_ptr<CNetworkPrefs> prefs = GetNetworkPrefs();
        prefs->m_srvrRspTimeout = 1;
        prefs->m_srvrCancelTimeout = 1;
        CStatus* status = CStatus::GetStatus();
        status->SetMode(APP_MODE_COLLABORATION);
        status->SetUserId(0);
        status->SetSessionId(0);
        status->SetUserName("");
    }
#endif

private:
    static inline DevServer* s_stand = nullptr;
};

} // namespace vsm::test
