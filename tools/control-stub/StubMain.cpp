// vesmar-control-stub: the stand-in control application for the library's
// tests. Started by the library as VesmarControl, or by a test, with
//   NAME -umaWnd WINDOW -vendorId ID -vendorVersion TEXT
// Environment: VESMAR_CONTROL_STUB_RECORD (the record file),
// VESMAR_CONTROL_STUB_SCRIPT (one command a line, see ControlStub::Run),
// VESMAR_CONTROL_STUB_TITLE (the window's title, "VesmarControl" when unset),
// VESMAR_CONTROL_STUB_TIMEOUT (milliseconds to wait for WM_CLOSE after the
// script, 30000 when unset), VESMAR_CONTROL_STUB_FOLLOW (when set, the script
// is followed as a test appends to it, until WM_CLOSE, "exit" or the time-out). Exit status: 0
// closed or script exit, 2 script failure, 3 never closed.
#include "tools/control-stub/ControlStub.h"
#include "tools/control-stub/StubRecord.h"
#include "tools/script/ScriptLine.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kDefaultCloseWaitMs = 30000;
constexpr int kFollowPollMs = 20;

std::string Environment(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

int RunStub(int argc, char** argv, const StubRecord& record) {
    record.Line("start " + std::to_string(::getpid()));
    int32_t peer = 0;
    for (int i = 0; i < argc; ++i) {
        record.Line("arg " + vsm::tools::PercentEncode(argv[i]));
        if (std::string(argv[i]) == "-umaWnd" && i + 1 < argc)
            peer = vsm::tools::ParseInt32(argv[i + 1]);
    }
    ControlStub stub(record, Environment("VESMAR_CONTROL_STUB_TITLE", "VesmarControl"));
    if (peer != 0)
        stub.Connect(static_cast<uint32_t>(peer));
    record.Line("ready");

    const std::string wait = Environment("VESMAR_CONTROL_STUB_TIMEOUT");
    const int closeWaitMs = wait.empty() ? kDefaultCloseWaitMs : vsm::tools::ParseInt32(wait);
    const bool follow = !Environment("VESMAR_CONTROL_STUB_FOLLOW").empty();
    const std::string scriptPath = Environment("VESMAR_CONTROL_STUB_SCRIPT");
    if (!scriptPath.empty()) {
        std::ifstream script(scriptPath);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeWaitMs);
        for (;;) {
            const std::streampos start = script.tellg();
            std::string line;
            // Only a whole line runs; a part still being written is read again.
            if (std::getline(script, line) && (!script.eof() || !follow)) {
                int exitCode = 0;
                if (!stub.Run(vsm::tools::SplitWords(line), exitCode))
                    return exitCode;
                continue;
            }
            if (!follow || stub.IsClosed() || std::chrono::steady_clock::now() > end)
                break;
            script.clear();
            script.seekg(start);
            stub.Pump(kFollowPollMs);
        }
        if (follow)
            return stub.IsClosed() ? 0 : 3;
    }
    return stub.WaitForClose(closeWaitMs) ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    const StubRecord record(Environment("VESMAR_CONTROL_STUB_RECORD"));
    int status = 2;
    try {
        status = RunStub(argc, argv, record);
    } catch (const std::exception& error) {
        record.Line("error " + vsm::tools::PercentEncode(error.what()));
    }
    record.Line("exit " + std::to_string(status));
    return status;
}
