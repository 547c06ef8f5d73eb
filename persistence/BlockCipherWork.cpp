#include "persistence/BlockCipherWork.h"

#include "platform/OwnedThread.h"
#include "platform/Thread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <sched.h>

namespace {

// Below this a part costs more to hand over than to do.
constexpr size_t kLeastPart = 16 * 1024;
constexpr size_t kMostWorkers = 7;

size_t UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<size_t>(std::max(CPU_COUNT(&cores), 1));
}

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

namespace {

// The worker threads, started at the first run long enough to share and kept
// for the process's life: a transfer ciphers a buffer at a time, too often to
// start threads for each.
class CipherPool {
public:
    static CipherPool& Instance() {
        // Never destroyed: its threads wait for work until the process ends.
        static CipherPool* pool = new CipherPool();
        return *pool;
    }

    size_t Workers() const { return m_workers; }

    void Add(const std::shared_ptr<CBlockCipherWork::Job>& job) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
        }
        m_wake.notify_all();
    }

    // Counts the caller's own parts, then waits for the workers' ones.
    void Finish(CBlockCipherWork::Job& job, size_t done) {
        std::unique_lock lock(m_mutex);
        job.partsDone += done;
        m_done.wait(lock, [&] { return job.partsDone == job.parts; });
    }

private:
    CipherPool() : m_workers(CBlockCipherWork::Workers()) {
        for (size_t i = 0; i < m_workers; ++i) {
            m_threads.emplace_back();
            m_threads.back().start([this] { Work(); });
        }
    }

    void Work() {
        vsm::platform::setCurrentThreadName("vsm-cipher");
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return !m_queue.empty(); });
            std::shared_ptr<CBlockCipherWork::Job> job = m_queue.front();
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

    const size_t m_workers;
    std::vector<vsm::platform::OwnedThread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<std::shared_ptr<CBlockCipherWork::Job>> m_queue;
};

} // namespace

CBlockCipherWork::CBlockCipherWork(const CBlowfish& cipher, Direction direction, uint8_t* bytes,
                                   size_t size)
    : m_job(std::make_shared<Job>()) {
    Job& job = *m_job;
    job.cipher = &cipher;
    job.direction = direction;
    job.bytes = bytes;
    job.size = size - size % CBlowfish::kBlockSize;
    const size_t workers = job.size >= 2 * kLeastPart ? Workers() : 0;
    const size_t most = std::max<size_t>(job.size / kLeastPart, 1);
    job.parts = std::min(workers + 1, most);
    // Parts of whole blocks, the last one shorter.
    const size_t blocks = job.size / CBlowfish::kBlockSize;
    job.partSize = (blocks + job.parts - 1) / job.parts * CBlowfish::kBlockSize;
    if (job.size == 0)
        job.parts = 0;
    if (job.parts > 1)
        CipherPool::Instance().Add(m_job);
}

CBlockCipherWork::~CBlockCipherWork() {
    Wait();
}

void CBlockCipherWork::Wait() {
    Job& job = *m_job;
    size_t done = 0;
    while (job.DoOnePart())
        ++done;
    if (job.parts <= 1)
        return;
    CipherPool::Instance().Finish(job, done);
}

void CBlockCipherWork::Run(const CBlowfish& cipher, Direction direction, uint8_t* bytes,
                           size_t size) {
    size -= size % CBlowfish::kBlockSize;
    if (direction == Direction::Encipher)
        CBlowfish::EncryptBlocks(&cipher, bytes, size);
    else
        CBlowfish::DecryptBlocks(&cipher, bytes, size);
}

size_t CBlockCipherWork::Workers() {
    static const size_t workers = std::min(UsableCores() - 1, kMostWorkers);
    return workers;
}
