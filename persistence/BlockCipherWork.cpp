#include "persistence/BlockCipherWork.h"

#include "platform/OwnedThread.h"
#include "platform/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <vector>

namespace {

// Below this a part costs more to hand over than to do.
constexpr size_t kLeastPart = 16 * 1024;

} // namespace

struct CBlockCipherWork::Job {
    const CBlowfish* cipher = nullptr;
    Direction direction = Direction::Encipher;
    uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t partSize = 0;
    size_t parts = 0;
    std::atomic<size_t> nextPart{0};
    // Guarded by the pool's mutex.
    size_t partsDone = 0;

    // Does one part not taken yet; false when none is left.
    bool DoOnePart() {
        const size_t part = nextPart.fetch_add(1);
        if (part >= parts)
            return false;
        const size_t from = part * partSize;
        Run(*cipher, direction, bytes + from, std::min(partSize, size - from));
        return true;
    }
};

// The worker threads, kept while their owner lives: a transfer ciphers a
// buffer at a time, too often to start threads for each.
class CBlockCipherWork::Pool {
public:
    explicit Pool(size_t workers) {
        for (size_t i = 0; i < workers; ++i) {
            m_threads.emplace_back();
            m_threads.back().start([this] { Work(); });
        }
    }

    // Only once no run holds the pool: whatever is queued is done.
    ~Pool() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    size_t Workers() const { return m_threads.size(); }

    void Add(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
        }
        m_wake.notify_all();
    }

    // Counts the caller's own parts, then waits for the workers' ones.
    void Finish(Job& job, size_t done) {
        std::unique_lock lock(m_mutex);
        job.partsDone += done;
        m_done.wait(lock, [&] { return job.partsDone == job.parts; });
    }

private:
    void Work() {
        vsm::platform::setCurrentThreadName("vsm-cipher");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            std::shared_ptr<Job> job = m_queue.front();
            if (job->nextPart.load() >= job->parts) {
                // Every part is taken; the last takers finish them.
                m_queue.pop_front();
                continue;
            }
            lock.unlock();
            size_t done = 0;
            while (job->DoOnePart())
                ++done;
            lock.lock();
            job->partsDone += done;
            if (job->partsDone == job->parts)
                m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<Job>> m_queue;
    bool m_stopping = false;
    // Last: joined before the rest goes.
    std::vector<vsm::platform::OwnedThread> m_threads;
};

namespace {

// The pool of the Workers object alive now, if any. Never destroyed: runs may
// start on threads that outlive statics.
struct PoolSlot {
    std::mutex mutex;
    std::shared_ptr<CBlockCipherWork::Pool> pool;
};

PoolSlot& Slot() {
    static PoolSlot* slot = new PoolSlot();
    return *slot;
}

// A child forked from a process with workers has none of them (only the thread
// that forked goes on) and may find the slot's lock held: its runs stay alone.
std::atomic<bool> g_forkedChild{false};

std::shared_ptr<CBlockCipherWork::Pool> CurrentPool() {
    if (g_forkedChild.load(std::memory_order_relaxed))
        return nullptr;
    PoolSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    return slot.pool;
}

#ifdef VSM_CONTROL_BUILD
size_t WorkersForThisMachine() {
    constexpr size_t kMostWorkers = 7;
    static const size_t workers = std::min(vsm::platform::usableCores() - 1, kMostWorkers);
    return workers;
}
#endif

} // namespace

#ifdef VSM_CONTROL_BUILD
CBlockCipherWork::Workers::Workers() {
    static const bool watchingForks = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_forkedChild.store(true); });
        return true;
    }();
    (void)watchingForks;
    const size_t workers = WorkersForThisMachine();
    if (workers == 0)
        return;
    PoolSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    if (slot.pool)
        return;
    slot.pool = std::make_shared<Pool>(workers);
    m_owns = true;
}

CBlockCipherWork::Workers::~Workers() {
    if (!m_owns)
        return;
    std::shared_ptr<Pool> pool;
    {
        PoolSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        pool = std::move(slot.pool);
    }
    // The threads are joined here, or by the last run under way when it ends.
    pool.reset();
}
#endif

CBlockCipherWork::CBlockCipherWork(const CBlowfish& cipher, Direction direction, uint8_t* bytes,
                                   size_t size)
    : m_job(std::make_shared<Job>()) {
    Job& job = *m_job;
    job.cipher = &cipher;
    job.direction = direction;
    job.bytes = bytes;
    job.size = size - size % CBlowfish::kBlockSize;
    if (job.size >= 2 * kLeastPart)
        m_pool = CurrentPool();
    const size_t workers = m_pool ? m_pool->Workers() : 0;
    const size_t most = std::max<size_t>(job.size / kLeastPart, 1);
    job.parts = std::min(workers + 1, most);
    // Parts of whole blocks, the last one shorter.
    const size_t blocks = job.size / CBlowfish::kBlockSize;
    job.partSize = (blocks + job.parts - 1) / job.parts * CBlowfish::kBlockSize;
    if (job.size == 0)
        job.parts = 0;
    if (job.parts > 1)
        m_pool->Add(m_job);
    else
        m_pool.reset();
}

CBlockCipherWork::~CBlockCipherWork() {
    Wait();
}

void CBlockCipherWork::Wait() {
    Job& job = *m_job;
    size_t done = 0;
    while (job.DoOnePart())
        ++done;
    if (!m_pool)
        return;
    m_pool->Finish(job, done);
    m_pool.reset();
}

void CBlockCipherWork::Run(const CBlowfish& cipher, Direction direction, uint8_t* bytes,
                           size_t size) {
    size -= size % CBlowfish::kBlockSize;
    if (direction == Direction::Encipher)
        CBlowfish::EncryptBlocks(&cipher, bytes, size);
    else
        CBlowfish::DecryptBlocks(&cipher, bytes, size);
}

size_t CBlockCipherWork::RunningWorkers() {
    const std::shared_ptr<Pool> pool = CurrentPool();
    return pool ? pool->Workers() : 0;
}
