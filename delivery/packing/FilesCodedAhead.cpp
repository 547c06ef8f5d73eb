#include "delivery/packing/FilesCodedAhead.h"

#include "delivery/packing/IDeliveryProgress.h"
#include "delivery/packing/ZlibChunkCoder.h"
#include "foundation/LogScope.h"
#include "platform/Thread.h"

#include <algorithm>
#include <new>
#include <system_error>

namespace vsm::delivery {

// Holds what the coding on a worker reports: the work through the objects'
// callback, the coding speeds as the delivery's progress receiver.
class FilesCodedAhead::Recorder : public IDeliveryProgress {
public:
    explicit Recorder(const std::atomic<bool>& stopping) : m_stopping(stopping) {}

    void Into(std::vector<Report>* reports) { m_reports = reports; }
    int32_t Work(int32_t progressId, int32_t amount, int32_t kind) {
        m_reports->push_back({Report::What::Work, progressId, amount, kind, 0});
        // Coding ahead for a send that stopped is not wanted any more.
        return m_stopping.load(std::memory_order_relaxed) ? DELIVERY_CANCELLED : VSM_OK;
    }

    void AddAggregateWork(int32_t progressId, int64_t amount, int32_t kind) override {
        const auto clamped =
            static_cast<int32_t>(std::clamp<int64_t>(amount, INT32_MIN, INT32_MAX));
        m_reports->push_back({Report::What::Work, progressId, clamped, kind, 0});
    }
    void SubmitQuibWeight(float ticksPerUnit) override {
        m_reports->push_back({Report::What::QuibWeight, 0, 0, 0, ticksPerUnit});
    }
    void SubmitZlibWeight(float ticksPerUnit) override {
        m_reports->push_back({Report::What::ZlibWeight, 0, 0, 0, ticksPerUnit});
    }

private:
    const std::atomic<bool>& m_stopping;
    std::vector<Report>* m_reports = nullptr;
};

size_t FilesCodedAhead::WorkersForThisMachine() {
    constexpr size_t kMostWorkers = 4;
    return std::min(platform::usableCores() - 1, kMostWorkers);
}

FilesCodedAhead::FilesCodedAhead(std::string root, std::vector<Planned> planned, int32_t progressId,
                                 size_t workers)
    : m_root(std::move(root)), m_progressId(progressId) {
    m_slots.resize(planned.size());
    for (size_t i = 0; i < planned.size(); ++i)
        m_slots[i].planned = std::move(planned[i]);
    if (m_slots.empty())
        return;
    try {
        for (size_t i = 0; i < workers; ++i)
            m_workers.start([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer workers, or none: Take codes what no worker reaches.
    }
}

FilesCodedAhead::~FilesCodedAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    m_workers.join();
}

FilesCodedAhead::Recorder*& FilesCodedAhead::ThisThreadsRecorder() {
    thread_local Recorder* recorder = nullptr;
    return recorder;
}

int32_t FilesCodedAhead::RecordWork(int32_t progressId, int32_t amount, int32_t kind) {
    return ThisThreadsRecorder()->Work(progressId, amount, kind);
}

void FilesCodedAhead::Work() {
    platform::setCurrentThreadName("vsm-coding");
    // Each worker codes with its own buffers and streams, made once. An
    // exception must not leave a worker's thread: without memory for them
    // the sending thread codes what no worker takes.
    std::unique_ptr<ZlibChunkCoder> coder;
    try {
        coder = std::make_unique<ZlibChunkCoder>();
    } catch (const std::bad_alloc&) {
        return;
    }
    Recorder recorder(m_stopping);
    ThisThreadsRecorder() = &recorder;
    const IDeliveryProgress::ThreadReceiver receiving(&recorder);
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [this] {
                return m_stopping || (m_next < m_slots.size() && m_next < m_taken + kMostAhead);
            });
            if (m_stopping)
                break;
            slot = &m_slots[m_next++];
        }
        Code(*slot, *coder);
        {
            std::lock_guard lock(m_mutex);
            slot->done = true;
        }
        m_coded.notify_all();
    }
    ThisThreadsRecorder() = nullptr;
}

void FilesCodedAhead::Code(Slot& slot, ZlibChunkCoder& coder) {
    // A file grown past the small ones since the catalogue was read is left
    // to the sending thread (no object): coded here, its progress, a cancel
    // and the keep-alive would wait for the whole of it. So is one whose
    // object finds no memory, as it would on that thread.
    std::unique_ptr<CDeliveryObject> object;
    try {
        uint32_t size = 0;
        std::string dataName;
        if (CDeliveryObject::GetLargeFileInfo(slot.planned.path, &size, &dataName))
            return;
        object = std::make_unique<CDeliveryObject>(m_progressId, &RecordWork);
    } catch (const std::bad_alloc&) {
        return;
    }
    ThisThreadsRecorder()->Into(&slot.reports);
    object->SetChunkCoder(&coder);
    try {
        slot.coded.code = object->SetFile(slot.planned.path, m_root);
    } catch (...) {
        slot.coded.threw = true;
    }
    // The coder stays with this thread.
    object->SetChunkCoder(nullptr);
    slot.coded.object = std::move(object);
}

FilesCodedAhead::Coded FilesCodedAhead::CodeHere(const std::string& path,
                                                 DeliveryWorkCallback callback,
                                                 ZlibChunkCoder& coder) const {
    Coded coded;
    coded.object = std::make_unique<CDeliveryObject>(m_progressId, callback);
    coded.object->SetChunkCoder(&coder);
    try {
        coded.code = coded.object->SetFile(path, m_root);
    } catch (...) {
        coded.threw = true;
    }
    coded.object->SetChunkCoder(nullptr);
    return coded;
}

int32_t FilesCodedAhead::HandOn(const std::vector<Report>& reports, DeliveryWorkCallback callback) {
    for (const Report& report : reports) {
        if (report.what == Report::What::Work) {
            if (const int32_t code = callback(report.progressId, report.amount, report.kind);
                code != VSM_OK)
                return code;
            continue;
        }
        IDeliveryProgress* progress = IDeliveryProgress::GetInstance();
        if (!progress)
            continue;
        if (report.what == Report::What::QuibWeight)
            progress->SubmitQuibWeight(report.weight);
        else
            progress->SubmitZlibWeight(report.weight);
    }
    return VSM_OK;
}

size_t FilesCodedAhead::CodedAhead() {
    std::lock_guard lock(m_mutex);
    size_t coded = 0;
    for (size_t i = m_taken; i < m_next; ++i)
        coded += m_slots[i].done ? 1 : 0;
    return coded;
}

FilesCodedAhead::Coded FilesCodedAhead::Take(int32_t index, const std::string& path,
                                             DeliveryWorkCallback callback, ZlibChunkCoder& coder) {
    std::unique_lock lock(m_mutex);
    // Planned files the caller passed over are not waited for.
    while (m_taken < m_slots.size() && m_slots[m_taken].planned.index < index)
        ++m_taken;
    m_next = std::max(m_next, m_taken);
    const bool planned = m_taken < m_slots.size() && m_slots[m_taken].planned.index == index &&
                         m_slots[m_taken].planned.path == path;
    if (!planned || m_next == m_taken) {
        // No worker has it: coded here, as without workers.
        if (planned) {
            ++m_taken;
            m_next = m_taken;
        }
        lock.unlock();
        m_room.notify_all();
        return CodeHere(path, callback, coder);
    }
    Slot& slot = m_slots[m_taken++];
    m_coded.wait(lock, [&slot] { return slot.done; });
    Coded coded = std::move(slot.coded);
    const std::vector<Report> reports = std::move(slot.reports);
    const bool roomForSome = m_taken % kWakeEvery == 0;
    lock.unlock();
    // Workers waiting for room are woken for a few files at a time: a wake
    // for every file cost the sending thread a call to the system each.
    if (roomForSome)
        m_room.notify_all();
    if (!coded.object) // left by the worker: no longer a small file
        return CodeHere(path, callback, coder);
    coded.object->SetWorkCallback(callback);
    if (const int32_t code = HandOn(reports, callback); code != VSM_OK) {
        VSM_LOG(LOG_LEVEL_ERROR, "SetFile of " << path << " failed with " << code);
        coded.code = code;
    }
    return coded;
}

} // namespace vsm::delivery
