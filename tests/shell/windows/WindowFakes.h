/*
 * Stands in for the services the windows call, so a test can check what was asked and in what
 * order. The recording fakes append one line of text per recorded call to a list the test owns and
 * they hold by reference; given the same list, they show the order of calls across services.
 * Public fields set by the test choose the answers and failures. The list, and the timer's state,
 * must outlive the fakes that refer to them.
 */
#pragma once

// Fakes the window tests share: a gluey and chat services that record what
// they are asked, a user-interface service that answers boxes, and a timer
// stepped by hand.
#include "control/IVsmGluey.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmException.h"
#include "platform/ui/UiService.h"
#include "shell/windows/ChatServices.h"
#include "shell/windows/TickTimer.h"

#include <functional>
#include <string>
#include <vector>

namespace vsm::test {

using Calls = std::vector<std::string>;

// Swaps rather than copies, so the list the fakes refer to is left empty and the next check sees
// only later calls.
inline Calls TakeCalls(Calls& calls) {
    Calls taken;
    taken.swap(calls);
    return taken;
}

class RecordingGluey : public IVsmGluey {
public:
    explicit RecordingGluey(Calls& calls) : m_calls(calls) {}
    bool ShutDown() override {
        m_calls.push_back("ShutDown");
        return true;
    }
    int32_t Logon(const std::string& user, const std::string& password) override {
        m_calls.push_back("Logon " + user + " " + password);
        // Thrown after the call is recorded, so a failed logon still leaves its line in the list.
        if (failLogon)
            VSM_THROW(static_cast<VsmErrorType>(0x88040105), CVesmarId(), "logon");
        return 0;
    }
    void Logoff(bool flag) override {
        m_calls.push_back(std::string("Logoff ") + (flag ? "true" : "false"));
    }
    int32_t GoToSession(uint32_t session) override {
        m_calls.push_back("GoToSession " + std::to_string(session));
        return 0;
    }
    // Answers 1 and records nothing, so a test can't see these messages in the list.
    int32_t ShowMessage(const std::string&, const std::string&) override { return 1; }
    bool IsLoggedOn() override { return loggedOn; }
    void Reconnect() override { m_calls.push_back("Reconnect"); }

    bool loggedOn = false;
    bool failLogon = false;

private:
    Calls& m_calls;
};

class RecordingUi : public platform::ui::IUiService {
public:
    explicit RecordingUi(Calls& calls) : m_calls(calls) { platform::ui::setUiService(this); }
    // Clears the service instead of restoring an earlier one, so two of these must not overlap in
    // lifetime.
    ~RecordingUi() override { platform::ui::setUiService(nullptr); }
    void Tell(const std::string& text, const std::string&, platform::ui::BoxIcon) override {
        m_calls.push_back("box " + text);
    }
    platform::ui::BoxReply Ask(const std::string& text, const std::string&, platform::ui::BoxChoice,
                               platform::ui::BoxIcon) override {
        m_calls.push_back("ask " + text);
        // Yes whatever buttons were offered, OK and Cancel included.
        return platform::ui::BoxReply::Yes;
    }
    std::optional<std::string> ChooseSaveFile(const platform::ui::SaveFileRequest&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

private:
    Calls& m_calls;
};

// A timer that ticks when the test says so; it stays readable after its owner
// took it.
class ManualTimer : public shell::TickTimer {
public:
    // Kept outside the timer and owned by the test, which can still reach it once the timer
    // belongs to someone else.
    struct State {
        std::function<void()> tick;
        int interval = 0;
        bool running = false;
    };
    explicit ManualTimer(State& state) : m_state(state) {}
    void Start(int milliseconds, std::function<void()> tick) override {
        m_state.tick = std::move(tick);
        m_state.interval = milliseconds;
        m_state.running = true;
    }
    // Leaves the callback and interval in place, so a test can still read them after a stop.
    void Stop() override { m_state.running = false; }
    bool Running() const override { return m_state.running; }

private:
    State& m_state;
};

// Runs the callback at most once and does nothing for a stopped or never started timer. The
// interval plays no part.
inline void Tick(ManualTimer::State& state) {
    if (state.running && state.tick)
        state.tick();
}

class FakeChatServices : public shell::IChatServices {
public:
    explicit FakeChatServices(Calls& calls) : m_calls(calls) {}
    void SendChat(const std::string& text) override {
        m_calls.push_back("chat " + text);
        if (failSend)
            VSM_THROW(static_cast<VsmErrorType>(0x88040105), CVesmarId(), "chat");
    }
    void SendPrivateChat(int32_t user, const std::string& text) override {
        // User 7 and text "hi" give "private 7 hi".
        m_calls.push_back("private " + std::to_string(user) + " " + text);
        if (failSend)
            VSM_THROW(static_cast<VsmErrorType>(0x88040105), CVesmarId(), "chat");
    }
    std::vector<shell::ChatUser> Users() override {
        // Any value but 0 is thrown as the error code, so a test picks which failure the caller
        // sees.
        if (failLookup != 0)
            VSM_THROW(static_cast<VsmErrorType>(failLookup), CVesmarId(), "users");
        return users;
    }
    bool IsLoggedOn() override { return loggedOn; }
    void Logoff(bool flag) override {
        m_calls.push_back(std::string("Logoff ") + (flag ? "true" : "false"));
    }
    void GoToSession(int32_t session) override {
        m_calls.push_back("GoToSession " + std::to_string(session));
    }

    std::vector<shell::ChatUser> users;
    // Only the test changes this: Logoff records its call but leaves the flag as it was.
    bool loggedOn = true;
    bool failSend = false;
    uint32_t failLookup = 0;

private:
    Calls& m_calls;
};

} // namespace vsm::test
