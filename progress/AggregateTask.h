#pragma once

#include "progress/ProgressTask.h"

class CProgressWeights;

namespace vsm::progress {

// Work that mixes network transfer, zlib and lossless coding (a delivery),
// weighed into one percentage by the handler's weights. Kinds of work: 0 and 1
// network bytes, 2 lossless bytes, 3 zlib bytes, 4 more total bytes.
class CAggregateTask final : public CProgressTask {
public:
    struct Shares {
        float network = 0.8f;
        float zlib = 0.1f;
        float lossless = 0.1f;
    };

    // receiving selects the receive weight instead of the send weight;
    // receivingDelivery tells whether the application receives a delivery,
    // during which the shares stay as set.
    CAggregateTask(const std::string& status, const std::string& title, int64_t totalBytes,
                   bool receiving, ProgressTaskCallback callback, const CProgressWeights& weights,
                   std::function<bool()> receivingDelivery,
                   ProgressClock clock = SystemProgressClock());

    std::string GetText() override;
    bool GetFlag() const override { return true; }
    void AddProgress(int64_t, int64_t) override {}
    void SetDone(int64_t done) override;
    void SetTitle(const std::string& title) override { m_title = title; }
    void SetStatus(const std::string& status) override { m_status = status; }
    bool Notify() override { return CallBack(GetPercent(), true); }

    void ResetTimer();
    void AddWork(int64_t amount, int32_t kind);
    void SetShares(float network, float zlib, float lossless);
    // Never goes down while work is added.
    int32_t GetPercent();

    const Shares& GetShares() const { return m_shares; }

private:
    struct Units {
        double done = 0;
        double total = 0;
    };
    Units WeighWork();
    float NetworkWeight() const;

    const CProgressWeights& m_weights;
    std::function<bool()> m_receivingDelivery;
    ProgressClock m_clock;
    time_t m_start;
    time_t m_lastText;
    std::string m_cachedText;
    bool m_receiving;
    int32_t m_highestPercent = 0;
    Shares m_shares;
    int64_t m_networkDone = 0;
    int64_t m_losslessDone = 0;
    int64_t m_zlibDone = 0;
    int64_t m_totalBytes;
    double m_unitsAtReset = 0;
    std::string m_status;
    std::string m_title;
};

} // namespace vsm::progress
