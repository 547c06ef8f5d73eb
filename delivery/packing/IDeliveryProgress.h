#pragma once

#include <cstdint>

// What the delivery reports to the progress handler: the work done for the
// aggregate task and the measured coding speeds (clock milliseconds per
// 1048.576 bytes saved) that weigh future estimates. The progress handler
// implements it; tests install a recording one. With none installed the
// reports go nowhere.
class IDeliveryProgress {
public:
    virtual ~IDeliveryProgress() = default;
    virtual void AddAggregateWork(int32_t progressId, int64_t amount, int32_t kind) = 0;
    virtual void SubmitQuibWeight(float ticksPerUnit) = 0;
    virtual void SubmitZlibWeight(float ticksPerUnit) = 0;

    // The installed receiver, or null. Installed once before deliveries run.
    static IDeliveryProgress* GetInstance();
    static void SetInstance(IDeliveryProgress* progress);
};
