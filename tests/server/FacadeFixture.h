#pragma once

// The real server communication against the stand-in server: the plain
// dispatcher on the test thread (which also owns the messenger's window), a
// recording events sink, a recording main window, 1-s pings and 1-2-s
// time-outs, against the suite's stand-in.
#include "channel/IMessenger.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/Preferences.h"
#include "foundation/StreamOperators.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "platform/dispatch/PlainDispatcher.h"
#include "platform/window/Window.h"
#include "progress/ProgressHandler.h"
#include "server/ServerCommunication.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedNetworkPrefs.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/StandInSuite.h"
#include "tests/transport/RecordingSink.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"
#include "transport/NetworkPrefs.h"
#include "transport/ServerEndpoint.h"
#include "transport/ShellMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace vsm::test {

// Asks the facade for a media file (for an asset of the same number) into
// target, as the library does.
inline void AskForMedia(CServerCommunication& facade, const CId& media, int32_t renderClass,
                        const std::string& target) {
    CPersistentMemoryBuffer payload(256);
    payload << CId(0xA55E7, 0, 0, media.GetD4()) << CId(0x4E4D, 0, 0, media.GetD4()) << media
            << renderClass << target << std::string();
    CVsmMsg* block = CVsmMsg::Allocate(MSG_REQUEST_MEDIA, 24);
    block->InitWithPayload(MSG_REQUEST_MEDIA, 24, payload.GetBuffer(),
                           static_cast<uint32_t>(payload.GetSize()));
    facade.DownloadMedia(block);
}

class FacadeFixture : public StandInSuite {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StandInSuite::SetUp());
        ConfigureClient(Stand().Port());
        // The program's stand-in as a fresh one, whatever tests ran on it
        // before: it takes links, counts requests from this test's start,
        // holds no answer and keeps no rule an earlier test left (either would
        // be taken for this test's), serves the next control request, and
        // ann's password is the suite's again.
        ASSERT_TRUE(Stand().Command(R"({"cmd": "refuse_connections", "on": false})"));
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_requests"})"));
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_control_requests"})"));
        ASSERT_TRUE(Stand().Command(R"({"cmd": "forget_answers"})"));
        ASSERT_TRUE(Stand().Command(R"({"cmd": "control_reply", "mode": "normal"})"));
        ASSERT_TRUE(Stand().Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})"));
        platform::setUiDispatcher(&dispatcher);
        mainWindow = platform::createWindow("facade test main window",
                                            [this](platform::WindowHandle, uint32_t message,
                                                   platform::WParam,
                                                   platform::LParam) -> platform::MessageResult {
                                                if (message == WM_VC_LOGOFF)
                                                    ++logoffsPosted;
                                                return 0;
                                            });
        platform::setMainWindow(mainWindow);
        ASSERT_NE(IMessenger::CreateMessenger(), nullptr);
        facade = CreateServerCommunication();
        ASSERT_NE(facade, nullptr);
        facade->SetEventsSink(&sink);
    }
    void TearDown() override {
        if (HasFailure())
            for (const std::string& line : sink.log.Lines())
                std::printf("sink: %s\n", line.c_str());
        DestroyServerCommunication();
        facade = nullptr;
        IMessenger::Delete();
        platform::setMainWindow(0);
        platform::destroyWindow(mainWindow);
        platform::setUiDispatcher(nullptr);
        CProgressHandler::DeleteInstance();
    }

public:
    // Short time-outs, a collaboration client logged off, the stand-in's port;
    // also what a second client in a child process starts with.
    static void ConfigureClient(uint16_t port) {
        UseLoggedOffClient();
        std::shared_ptr<CNetworkPrefs> prefs = GetNetworkPrefs();
        prefs->m_pingFrequency = 1;
        prefs->m_pingRspTimeout = 1;
        prefs->m_cntlMsgRspTimeout = 2;
        CStatus::GetStatus()->SetSorvane(false);
        GetPreferences()->SetString(kServerSection, kServerHostKey, "127.0.0.1");
        GetPreferences()->SetLong(kServerSection, kServerPortKey, port);
    }

protected:
    void RequestMedia(const CId& media, int32_t renderClass, const std::string& target) {
        AskForMedia(*facade, media, renderClass, target);
    }
    // The asset RequestMedia names for the media.
    static std::string Asset(const CId& media) {
        return CId(0xA55E7, 0, 0, media.GetD4()).ToString();
    }

    // The test's own stand-in when it set one (one it may kill), else the
    // program's.
    DevServer& Stand() { return m_ownStand ? *m_ownStand : SharedStand(); }
    DevServer* m_ownStand = nullptr;
    CTxnHandler& Handler() { return *GetTxnHandler(); }

    // Runs what waits for the test thread for a while.
    void Pump(int milliseconds) { dispatcher.waitPumping({}, milliseconds); }

    // Pumps until the sink saw a line starting with prefix.
    bool WaitForSink(const std::string& prefix, int milliseconds = 4000) {
        return WaitUntil([&] { return !sink.log.Matching(prefix).empty(); }, milliseconds);
    }
    // Pumps until the condition holds.
    template <typename Condition> bool WaitUntil(Condition condition, int milliseconds = 4000) {
        return Eventually(condition, milliseconds, [this] { Pump(10); });
    }
    // True once no transaction runs or waits.
    bool WaitIdle(int milliseconds = 4000) {
        return WaitUntil([this] { return !Handler().IsBusy(); }, milliseconds);
    }

    // Logs "ann" on and waits until the logon is done.
    bool LogOnAnn() {
        facade->Logon("ann", "secret", "");
        return WaitForSink("OnLoggedOn") && WaitIdle();
    }

    // Logs ann on and joins a new session "Take 1" of hers (and of the other
    // users given as [[id, "name"], ...]); its id, -1 when that failed. The
    // sink's log starts empty after it.
    int32_t JoinNewSession(const std::string& users = R"([[7, "ann"]])") {
        if (!LogOnAnn())
            return -1;
        const std::string answer =
            Stand().Control(R"({"cmd": "add_session", "name": "Take 1", "users": )" + users + "}");
        const int32_t session = std::stoi(answer.substr(answer.find("\"session_id\": ") + 14));
        CVsmMsg* block = CVsmMsg::Allocate(MSG_LOAD_SESSION, 20);
        std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, &session, 4);
        facade->LoadSession(block);
        // The session's page address reaches the sink through the dispatcher,
        // after the join itself: wait for it too, or it lands in the test's log.
        if (!WaitForSink("OnSessionLoaded") || !WaitForSink("OnNamedUrl THISSTUDIO") || !WaitIdle())
            return -1;
        sink.log.Clear();
        return session;
    }

    // Requests of the type for the session among the stand-in's latest 64.
    int RequestsOfType(int32_t type, int32_t session) {
        const std::string seen = Stand().Control(R"({"cmd": "requests", "type": )" +
                                                 std::to_string(type) + R"(, "count": 64})");
        const std::string mine = "\"SessionId\": " + std::to_string(session);
        int count = 0;
        for (size_t at = seen.find("{\"destination\""); at != std::string::npos;) {
            const size_t next = seen.find("{\"destination\"", at + 1);
            const std::string entry = seen.substr(at, next - at);
            if (entry.find(mine + ",") != std::string::npos ||
                entry.find(mine + "}") != std::string::npos)
                ++count;
            at = next;
        }
        return count;
    }

    // The stand-in's subscriptions of its connections as "destination|selector".
    std::string Subscriptions() { return Stand().Control(R"({"cmd": "subscriptions"})"); }
    std::string ControlRequests() { return Stand().Control(R"({"cmd": "control_requests"})"); }

    // Every time-out a test scales is put back for the next, also when the
    // test ends early.
    ScopedNetworkPrefs savedPrefs;
    ScopedTestLog testLog;
    platform::PlainDispatcher dispatcher;
    platform::WindowHandle mainWindow = 0;
    std::atomic<int> logoffsPosted{0};
    RecordingSink sink;
    CServerCommunication* facade = nullptr;
};

} // namespace vsm::test
