#pragma once

#include "persistence/MsgHandler.h"
#include "platform/window/WindowTypes.h"
#include "tools/control-stub/StubRecord.h"

#include <memory>
#include <string>
#include <vector>

// The stand-in control application: it takes the library's window from its
// command line as the hand-over does, owns a window that other programs find by
// title and closes on WM_CLOSE, sends what its script says, and records every
// block the library sends it.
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

private:
    class Receiver;

    void Pump(int milliseconds);

    const StubRecord& m_record;
    std::vector<std::unique_ptr<Receiver>> m_receivers;
    std::vector<vsm::platform::WindowHandle> m_windows;
    bool m_closed = false;
};
