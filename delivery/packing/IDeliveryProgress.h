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

    // The calling thread's receiver while a ThreadReceiver lives on it, else
    // the installed one, or null. Installed once before deliveries run.
    static IDeliveryProgress* GetInstance();
    static void SetInstance(IDeliveryProgress* progress);

    // Takes the reports of the thread it is made on in place of the installed
    // receiver while it lives: work done ahead on another thread, whose
    // reports are handed on later by the thread that owns the delivery.
    class ThreadReceiver {
    public:
        explicit ThreadReceiver(IDeliveryProgress* receiver);
        ~ThreadReceiver();
        ThreadReceiver(const ThreadReceiver&) = delete;
        ThreadReceiver& operator=(const ThreadReceiver&) = delete;

    private:
        IDeliveryProgress* m_before;
    };
};
