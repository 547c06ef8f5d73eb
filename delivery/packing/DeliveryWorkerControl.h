#pragma once

#include "delivery/packing/DeliveryWork.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSyncEvent;
class CWorkerThread;

// What the delivery worker does.
enum DeliveryThreadMode : int32_t {
    DELIVERY_MODE_PACK = 0,
    DELIVERY_MODE_SCRIPT = 1,
    DELIVERY_MODE_UNPACK = 2,
};

// The job handed to a delivery worker; the worker frees it.
struct DeliveryThreadStart {
    int32_t mode = DELIVERY_MODE_PACK;
    DeliveryWorkCallback callback = nullptr;
    int32_t progressId = DELIVERY_PROGRESS_ID;
    std::string firstPath;
    std::string secondPath;
    // Which start this is: a worker reports its end with it, and a worker
    // started earlier can then not touch the record of the one started last.
    uint64_t generation = 0;
};

// Starts the delivery's worker thread, pauses, resumes and cancels it, and
// supplies the progress callback that the coders and the script call in their
// loops: it blocks while paused and throws DELIVERY_CANCELLED once cancelled.
// The paused and cancelled flags are sticky and guarded by one lock, and the
// paused worker waits on a condition over them, so a resume or cancel that
// arrives just before the wait is never lost.
class CDeliveryWorkerControl {
public:
    static CDeliveryWorkerControl* GetInstance();
    // At exit: wakes a paused worker as cancelled and waits for every worker;
    // a start from then on (a worker starting the next step) starts nothing.
    static void DeleteInstance();

    // Packing of the chosen file or folder (the job's second path).
    CWorkerThread* StartPack(const std::string& chosenPath, const std::string& firstPath,
                             int32_t progressId);
    // Processing of a received spool (the job's first path).
    CWorkerThread* StartScript(const std::string& secondPath, const std::string& spoolPath,
                               int32_t progressId);
    // Unpacking of a spool with its script, above normal priority where allowed.
    CWorkerThread* StartUnpack(const std::string& scriptPath, const std::string& spoolPath,
                               int32_t progressId);
    // Any mode, as the three above use it.
    CWorkerThread* StartJob(int32_t mode, const std::string& firstPath,
                            const std::string& secondPath, int32_t progressId);

    // Requests cancellation; done (may be null) is signalled when the worker
    // ends, or at once when none runs.
    void Cancel(CSyncEvent* done);
    // Requests cancellation and waits until every worker started here has
    // ended (but the calling one, when a worker calls): none of them writes
    // again once it returns.
    void CancelAndWait();
    void SetPaused(bool paused);
    // The worker's last act.
    void OnThreadFinished(int32_t result, uint64_t generation);

    // The callback of the worker's work: blocks while paused; DELIVERY_CANCELLED
    // once cancelled, else VSM_OK.
    static int32_t ProgressCallback(int32_t progressId, int32_t amount, int32_t kind);

    bool IsCancelled() const;
    bool IsPaused() const;
    bool IsRunning() const;
    // The result of the last worker started, once it ended.
    int32_t GetResult() const;
    // Whether the job of that generation is the one started last.
    bool IsCurrent(uint64_t generation) const;

private:
    CDeliveryWorkerControl() = default;
    ~CDeliveryWorkerControl();
    // Blocks while paused; DELIVERY_CANCELLED once cancelled, or when
    // generation (0: any) is no longer the job started last; else VSM_OK.
    [[nodiscard]] int32_t WaitWhilePaused(uint64_t generation);
    void ReapFinishedWorkers();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    int32_t m_result = 0;
    bool m_cancelled = false;
    bool m_paused = false;
    bool m_running = false;
    // Set by DeleteInstance: no worker starts any more.
    bool m_closing = false;
    CSyncEvent* m_done = nullptr;
    uint64_t m_generation = 0;
    std::unique_ptr<CWorkerThread> m_worker;
    // Workers started before the last one; joined once they have ended.
    std::vector<std::unique_ptr<CWorkerThread>> m_earlier;
};
