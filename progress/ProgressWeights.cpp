/*
 * Loads the weights from the parameter block, replaces unusable values, then lets each weight
 * follow the measurements as a running average. Each submit function works out the new weight from
 * the current one, and Submit stores it only if the measurement is acceptable.
 */
#include "progress/ProgressWeights.h"

#include "foundation/LogScope.h"

#include <iomanip>

namespace {

struct Range {
    float low, high, fallback;
    // Written so that not-a-number falls back too.
    float Checked(float value) const { return value >= low && value <= high ? value : fallback; }
};

// Each fallback is the middle of its range, here (0.02 + 150) / 2 = 75.01.
constexpr Range kNetworkRange{0.02f, 150.0f, 75.01f};
constexpr Range kZlibRange{0.05f, 30.0f, 15.025f};
constexpr Range kQuibRange{0.13f, 50.0f, 25.065f};
constexpr float kFreshZlibWeight = 1.2f;

bool Acceptable(float measured) {
    // Both bounds are exclusive, and not-a-number fails the comparisons, so it never enters an
    // average.
    return measured > 0.09f && measured < 200.0f;
}

} // namespace

CProgressWeights::CProgressWeights() {
    float* w = m_block.m_floats;
    // Only a block with all four at zero gets the starting values; a single zero is out of range
    // and takes its fallback below.
    if (w[kSend] == 0 && w[kReceive] == 0 && w[kZlib] == 0 && w[kQuib] == 0) {
        w[kSend] = 30;
        w[kReceive] = 30;
        w[kZlib] = kFreshZlibWeight;
        w[kQuib] = 6.5f;
    }
    w[kSend] = kNetworkRange.Checked(w[kSend]);
    w[kReceive] = kNetworkRange.Checked(w[kReceive]);
    w[kZlib] = kZlibRange.Checked(w[kZlib]);
    w[kQuib] = kQuibRange.Checked(w[kQuib]);
    // The checked value must be saved before the next line overwrites it.
    m_storedZlib = w[kZlib];
    w[kZlib] = kFreshZlibWeight;
}

void CProgressWeights::Submit(const char* context, int index, float measured, float newWeight) {
    CLogScope scope(LOG_SOURCE_VQSV, context);
    if (!Acceptable(measured)) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Discarding submission...");
        return;
    }
    m_block.m_floats[index] = newWeight;
    VSM_LOG(LOG_LEVEL_VERBOSE, std::fixed << std::setprecision(2) << "Submitting " << measured
                                          << " which brings us to " << newWeight);
}

void CProgressWeights::SubmitSendWeight(float w) {
    // With a weight of 30, a measurement of 38 gives (38 + 210) / 8 = 31.
    Submit("CProgressHandler::SubmitSendWeight", kSend, w, (w + 7 * GetSendWeight()) / 8);
}

void CProgressWeights::SubmitReceiveWeight(float w) {
    Submit("CProgressHandler::SubmitReceiveWeight", kReceive, w, (w + 7 * GetReceiveWeight()) / 8);
}

void CProgressWeights::SubmitZlibWeight(float w) {
    // The factor 0.02 is 1/50: from 1.2, a measurement of 6.2 gives 65 * 0.02 = 1.3.
    Submit("CProgressHandler::SubmitZlibWeight", kZlib, w, (w + 49 * GetZlibWeight()) * 0.02f);
}

void CProgressWeights::SubmitQuibWeight(float w) {
    Submit("CProgressHandler::SubmitQuibWeight", kQuib, w, (w + 3 * GetQuibWeight()) / 4);
}

void CProgressWeights::ScaleZlibWeight(float factor) {
    m_block.m_floats[kZlib] = kZlibRange.Checked(GetZlibWeight() * factor);
}
