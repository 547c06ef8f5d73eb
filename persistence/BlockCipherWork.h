#pragma once

#include "persistence/Blowfish.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Enciphering or deciphering a run of whole 8-byte blocks in place. Every block
// stands alone (the stored layout is ECB), so a long run is cut into parts that
// worker threads, at most one per core the process may run on, and the
// caller's own thread take in any order; the bytes come out as one thread would
// make them. Runs of any number of transfers may be under way at once.
//
// The workers exist only while the control application holds a Workers
// object; otherwise (and always in the library's build, which starts no thread
// of its own inside a host) the caller's thread does the whole run.
class CBlockCipherWork {
public:
    enum class Direction { Encipher, Decipher };

    // Starts the run; size is a multiple of 8. The context and the bytes must
    // stay as they are until Wait returns (the destructor waits too).
    CBlockCipherWork(const CBlowfish& cipher, Direction direction, uint8_t* bytes, size_t size);
    ~CBlockCipherWork();
    CBlockCipherWork(const CBlockCipherWork&) = delete;
    CBlockCipherWork& operator=(const CBlockCipherWork&) = delete;

    // Takes the parts no worker has taken yet and returns once every part is
    // done.
    void Wait();

    // The whole run on the calling thread alone.
    static void Run(const CBlowfish& cipher, Direction direction, uint8_t* bytes, size_t size);
    // Starts the run and waits for it.
    static void RunInParallel(const CBlowfish& cipher, Direction direction, uint8_t* bytes,
                              size_t size) {
        CBlockCipherWork(cipher, direction, bytes, size).Wait();
    }

    // The worker threads running now (besides the callers): while a Workers
    // object lives, one fewer than the cores, at most seven; else none.
    static size_t RunningWorkers();

#ifdef VSM_CONTROL_BUILD
    // The one owner of the worker threads: runs share them while it lives; it
    // waits for the runs under way and joins them when it goes, so that none
    // outlives the program's main. A second one at the same time adds none.
    class Workers {
    public:
        Workers();
        ~Workers();
        Workers(const Workers&) = delete;
        Workers& operator=(const Workers&) = delete;

    private:
        bool m_owns = false;
    };
#endif

    struct Job;
    class Pool;

private:
    std::shared_ptr<Job> m_job;
    // Held until the run is done, so the workers stay until then.
    std::shared_ptr<Pool> m_pool;
};
