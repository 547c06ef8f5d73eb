/*
 * Turns bytes counted by kind of work into one percentage and a status text with the time left.
 * AddWork raises the counters; WeighWork multiplies them by the weights to get the units done, and
 * splits the total bytes by the shares to estimate the units in all. GetPercent and GetText both
 * go through WeighWork, so asking for a value can also change the shares. The time left is
 * measured from the baseline that ResetTimer records. The class takes no lock of its own;
 * CProgressHandler calls it with its lock held.
 */
#include "progress/AggregateTask.h"

#include "foundation/LogScope.h"
#include "progress/ProgressWeights.h"
#include "progress/RemainingTime.h"

#include <iomanip>

namespace {
constexpr time_t kSettleSeconds = 5;
// Below this many weighted units since the timer started the estimate would
// only jump about.
constexpr double kEstimateUnits = 1024;

int32_t Percent(double done, double total) {
    return total > 0 ? static_cast<int32_t>(done * 100 / total) : 0;
}
} // namespace

namespace vsm::progress {

// Members are initialised in the order they are declared, so m_clock must stay declared before
// m_start, which calls it. The weights are kept by reference and must outlive the task.
CAggregateTask::CAggregateTask(const std::string& status, const std::string& title,
                               int64_t totalBytes, bool receiving, ProgressTaskCallback callback,
                               const CProgressWeights& weights,
                               std::function<bool()> receivingDelivery, ProgressClock clock)
    : CProgressTask(0, std::move(callback)), m_weights(weights),
      m_receivingDelivery(std::move(receivingDelivery)), m_clock(std::move(clock)),
      m_start(m_clock()), m_lastText(m_start), m_receiving(receiving), m_totalBytes(totalBytes),
      m_status(status), m_title(title) {}

float CAggregateTask::NetworkWeight() const {
    return m_receiving ? m_weights.GetReceiveWeight() : m_weights.GetSendWeight();
}

CAggregateTask::Units CAggregateTask::WeighWork() {
    const double a = static_cast<double>(m_networkDone);
    const double b = static_cast<double>(m_losslessDone);
    const double c = static_cast<double>(m_zlibDone);
    const double t = static_cast<double>(m_totalBytes);
    // Without a total there is nothing to share out.
    if (!(m_receivingDelivery && m_receivingDelivery()) && t > 0) {
        double sum = a + b + c;
        if (sum == 0)
            sum = 1;
        // The bytes still to come are assumed to split 80/10/10. With t = 1000 and 200 network
        // bytes done, network gets (200 + 0.8 * 800) / 1000 = 0.84, and the other two get 0.08
        // each.
        const double rest = t - sum;
        double network = (a + 0.8 * rest) / t;
        double lossless = (b + 0.1 * rest) / t;
        double zlib = (c + 0.1 * rest) / t;
        // Once work is done the three add up to 1, apart from rounding. With none done, the
        // substitute sum of 1 leaves them at (t - 1) / t, and the steps below bring the shares
        // back to 1.
        const double all = network + lossless + zlib;
        if (all > 1)
            zlib /= all;
        else
            network /= all;
        lossless = 1 - network - zlib;
        m_shares = {static_cast<float>(network), static_cast<float>(zlib),
                    static_cast<float>(lossless)};
    }
    const double wn = NetworkWeight();
    const double wz = m_weights.GetZlibWeight();
    const double wl = m_weights.GetQuibWeight();
    // In the example above, a network weight of 2 and weights of 1 for the others give 400 of 1840
    // units, which Percent cuts to 21.
    return {a * wn + b * wl + c * wz,
            t * (m_shares.network * wn + m_shares.zlib * wz + m_shares.lossless * wl)};
}

// The raw quotient can fall, for instance when kind 4 raises the total, so the highest value so
// far is reported. SetDone replaces that peak and may lower it.
int32_t CAggregateTask::GetPercent() {
    const Units units = WeighWork();
    m_highestPercent = std::max(m_highestPercent, Percent(units.done, units.total));
    return m_highestPercent;
}

// Spreads the bytes over the kinds by the current shares: 500 at the default shares become 400, 50
// and 50. The counters must be set before ResetTimer, which takes its baseline from them.
void CAggregateTask::SetDone(int64_t done) {
    const double d = static_cast<double>(done);
    m_networkDone = static_cast<int64_t>(d * m_shares.network);
    m_zlibDone = static_cast<int64_t>(d * m_shares.zlib);
    m_losslessDone = static_cast<int64_t>(d * m_shares.lossless);
    ResetTimer();
    const Units units = WeighWork();
    m_highestPercent = Percent(units.done, units.total);
}

void CAggregateTask::ResetTimer() {
    m_unitsAtReset = m_weights.GetQuibWeight() * static_cast<double>(m_losslessDone) +
                     m_weights.GetZlibWeight() * static_cast<double>(m_zlibDone) +
                     NetworkWeight() * static_cast<double>(m_networkDone);
    m_start = m_clock();
    CLogScope scope(LOG_SOURCE_VQSV, "CAggregateTask::ResetTimer");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Resetting progress timer at " << m_start << " seconds since epoch");
    VSM_LOG(LOG_LEVEL_VERBOSE,
            "Effective units = " << std::fixed << std::setprecision(2) << m_unitsAtReset);
}

void CAggregateTask::AddWork(int64_t amount, int32_t kind) {
    // The clock starts with the first work, so idle time after construction does not slow the
    // estimated rate.
    if (amount > 0 && m_networkDone == 0 && m_losslessDone == 0 && m_zlibDone == 0)
        m_start = m_clock();
    switch (kind) {
    case 0:
    case 1:
        m_networkDone += amount;
        break;
    case 2:
        m_losslessDone += amount;
        break;
    case 3:
        m_zlibDone += amount;
        break;
    case 4:
        m_totalBytes += amount;
        break;
    default:
        break;
    }
}

void CAggregateTask::SetShares(float network, float zlib, float lossless) {
    m_shares = {network, zlib, lossless};
}

std::string CAggregateTask::GetText() {
    const time_t now = m_clock();
    // Within one clock second the text is built once, unless the status has changed.
    if (now == m_lastText && m_cachedText.starts_with(m_status))
        return m_cachedText;
    m_lastText = now;

    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << m_status << ' ';
    if (!m_title.empty())
        text << m_title;
    text << "...  ";
    const Units units = WeighWork();
    if (now - m_start > kSettleSeconds && units.done - m_unitsAtReset > kEstimateUnits &&
        units.total > m_unitsAtReset) {
        // Share of the units since the last reset that is done. With a share of 0.25 after 60
        // seconds, 0.75 * 60 / 0.25 = 180 seconds remain. The conditions above keep the divisor
        // positive.
        const double share = (units.done - m_unitsAtReset) / (units.total - m_unitsAtReset);
        if (share > 0) {
            const auto remaining =
                static_cast<int64_t>((1 - share) * static_cast<double>(now - m_start) / share);
            text << AggregateRemainingPhrase(remaining);
        }
    }
    m_cachedText = text.str();
    return m_cachedText;
}

} // namespace vsm::progress
