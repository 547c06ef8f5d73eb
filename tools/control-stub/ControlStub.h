#pragma once

#include "channel/MsgHandler.h"
#include "platform/window/WindowTypes.h"
#include "tools/control-stub/StubRecord.h"
#include "tools/control-stub/StubSpool.h"

#include <optional>

#include <memory>
#include <string>
#include <vector>

// The stand-in control application: it takes the library's window from its
// command line as the hand-over does, owns a window that other programs find by
// title and closes on WM_CLOSE, sends what its script says, and records every
// block the library sends it. A post (100) is recorded as "post N CHANGE
// MEDIA CACHE" with copies of both files beside the record ("RECORD.postN.change"
// and ".media"), taken before anything answers it; with an answer set
// ("answer-post result= text="), the stub then sends 403 naming the files it
// got.
class ControlStub {
public:
    ControlStub(const StubRecord& record, const std::string& title);
    ~ControlStub();
    ControlStub(const ControlStub&) = delete;
    ControlStub& operator=(const ControlStub&) = delete;

    // Makes window the peer and registers the own messenger window with it.
    void Connect(vsm::platform::WindowHandle window);

    // Runs one script line; false when it asks the stub to end, with the exit
    // status in exitCode. Throws std::exception for a line it cannot run.
    bool Run(const std::vector<std::string>& words, int& exitCode);

    // Handles messages until the window was closed or the time is up.
    bool WaitForClose(int milliseconds);
    bool IsClosed() const { return m_closed; }

    // Handles messages for up to the time given, then sends what waits.
    void Pump(int milliseconds);

private:
    class Receiver;

    struct PostAnswer {
        int32_t result = 0;
        std::string text;
    };

    void OnPost(const CVsmMsg& block);
    void SendPostAnswers();

    const StubRecord& m_record;
    std::vector<std::unique_ptr<Receiver>> m_receivers;
    std::vector<vsm::platform::WindowHandle> m_windows;
    bool m_closed = false;
    StubSpool m_spool;
    std::optional<PostAnswer> m_postAnswer;
    // The (change, media) pairs of posts still to be answered.
    std::vector<std::pair<std::string, std::string>> m_unanswered;
    int m_posts = 0;
};
