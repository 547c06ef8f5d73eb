#include "foundation/HostAnswerDeadline.h"

#include "foundation/NetworkPrefs.h"

#include <algorithm>
#include <chrono>

namespace {

// The thread's deadline in steady milliseconds; 0 while none is set.
thread_local int64_t t_deadline = 0;

int64_t NowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int64_t CHostAnswerScope::ShareMilliseconds() {
    // Half: the rest is the answer's own work and its way back.
    return CNetworkPrefs::Milliseconds(GetLibraryNetworkPrefs()->m_cntlMsgRspTimeout.load()) / 2;
}

CHostAnswerScope::CHostAnswerScope() : CHostAnswerScope(ShareMilliseconds()) {}

CHostAnswerScope::CHostAnswerScope(int64_t milliseconds) : m_previous(t_deadline) {
    const int64_t deadline = NowMilliseconds() + std::max<int64_t>(milliseconds, 0);
    // Never 0, which means no deadline.
    t_deadline = m_previous != 0 ? std::min(m_previous, deadline) : std::max<int64_t>(deadline, 1);
}

CHostAnswerScope::~CHostAnswerScope() {
    t_deadline = m_previous;
}

int64_t WithinHostAnswer(int64_t milliseconds) {
    if (t_deadline == 0)
        return milliseconds;
    const int64_t left = std::max<int64_t>(t_deadline - NowMilliseconds(), 0);
    return milliseconds < 0 ? left : std::min(milliseconds, left);
}

bool IsAnsweringHost() {
    return t_deadline != 0;
}
