#include "foundation/VsmLogWin.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Thread.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

int64_t steadyNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The wall-clock part of the time field, made again only when the second
// changes; each thread keeps its own, as entries are built outside the lock.
struct ClockText {
    std::time_t second = -1;
    char text[16] = {};
};
thread_local ClockText t_clock;

} // namespace

CVsmLogWin::CVsmLogWin(std::string executablePath)
    : m_executablePath(executablePath.empty() ? vsm::platform::executablePath()
                                              : std::move(executablePath)) {}

CVsmLogWin::~CVsmLogWin() {
    Close();
}

uint32_t CVsmLogWin::GetThreadId() {
    return vsm::platform::currentThreadId();
}

void CVsmLogWin::AppendTime(std::string& text) {
    const std::time_t second = std::time(nullptr);
    if (second != t_clock.second) {
        const std::tm now = vsm::platform::localTime(second);
        std::snprintf(t_clock.text, sizeof t_clock.text, "%.2d:%.2d:%.2d", now.tm_hour, now.tm_min,
                      now.tm_sec);
        t_clock.second = second;
    }
    // The figures after the dot count milliseconds since initialisation, not the
    // wall clock's, so entries of one second stay ordered.
    const int64_t elapsedMs = (steadyNanoseconds() - m_startNanoseconds) / 1000000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s.%.3d, ", t_clock.text,
                  static_cast<int>(elapsedMs % 1000));
    text += buffer;
}

bool CVsmLogWin::Initialize() {
    std::string path = m_executablePath.substr(0, 260);
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    SetFolder(folder + "Logs/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    SetFileName(name + ".log");
    m_startNanoseconds = steadyNanoseconds();
    return CVsmLog::Initialize();
}
