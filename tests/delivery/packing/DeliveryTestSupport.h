/*
 * Gives the packing tests their recorders, sample contents and a way to pass an object from sender
 * to receiver. WorkRecorder answers the objects' work callback, while RecordingProgress and
 * RecordingServices stand in for the interfaces the worker reports to. Reports may come from the
 * worker's thread while a test waits, so the records are guarded by a mutex, and the public ones
 * must be read under it unless the worker has finished.
 */
#pragma once

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/IDeliveryProgress.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace vsm::test::delivery {

// What the objects report through their work callback.
struct WorkRecord {
    int32_t progressId;
    int32_t amount;
    int32_t kind;
};

// A work callback that records every report and can cancel after a number of
// reports; one per process, reset by each test that reads it.
class WorkRecorder {
public:
    // The callback is a plain function with no room for a context pointer, so its records need one
    // instance that it can find by itself.
    static WorkRecorder& Instance() {
        static WorkRecorder recorder;
        return recorder;
    }
    static int32_t Callback(int32_t id, int32_t amount, int32_t kind) {
        WorkRecorder& self = Instance();
        std::lock_guard lock(self.m_mutex);
        self.m_records.push_back({id, amount, kind});
        // The report just added is counted first: with a limit of 2, two reports pass and the
        // third and later ones are cancelled. A limit of 0 cancels the first, and a negative one
        // never cancels.
        if (self.m_cancelAfter >= 0 &&
            static_cast<int64_t>(self.m_records.size()) > self.m_cancelAfter)
            return DELIVERY_CANCELLED;
        return VSM_OK;
    }
    // Called without a limit, it also lifts the one an earlier test set.
    void Reset(int64_t cancelAfter = -1) {
        std::lock_guard lock(m_mutex);
        m_records.clear();
        m_cancelAfter = cancelAfter;
    }
    // Returns a copy, so a caller can walk through it while further reports arrive.
    std::vector<WorkRecord> Records() {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    int64_t Sum(int32_t kind) {
        // Summed in 64 bits, as many 32-bit amounts together may pass 2 GiB.
        int64_t sum = 0;
        for (const WorkRecord& r : Records())
            sum += r.kind == kind ? r.amount : 0;
        return sum;
    }

private:
    std::mutex m_mutex;
    std::vector<WorkRecord> m_records;
    int64_t m_cancelAfter = -1;
};

// The progress handler's side, recorded.
class RecordingProgress : public IDeliveryProgress {
public:
    void AddAggregateWork(int32_t id, int64_t amount, int32_t kind) override {
        std::lock_guard lock(mutex);
        // The amount is narrowed to 32 bits, so a single report must stay below 2 GiB to be
        // recorded as it was.
        work.push_back({id, static_cast<int32_t>(amount), kind});
    }
    // Only the number of calls is kept, not the weight.
    void SubmitQuibWeight(float) override { ++quibWeights; }
    void SubmitZlibWeight(float) override { ++zlibWeights; }

    std::mutex mutex;
    std::vector<WorkRecord> work;
    std::atomic<int> quibWeights{0};
    std::atomic<int> zlibWeights{0};
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// run. Use different seeds where contents must differ.
inline std::string RandomBytes(size_t n, uint32_t seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// Text that compresses well.
inline std::string TextBytes(size_t n) {
    static const std::string line = "The quick brown fox jumps over the lazy dog, take 7.\n";
    std::string text;
    text.reserve(n);
    while (text.size() < n)
        text += line;
    // Whole lines overshoot: for 100 bytes, two lines of 53 make 106 and the last 6 are cut. Zero
    // gives an empty text.
    text.resize(n);
    return text;
}

// The object as the receiver gets it: stored and loaded into a new object.
inline std::unique_ptr<CDeliveryObject> Transported(CDeliveryObject& sent) {
    CPersistentMemoryBuffer store(4096);
    sent.SaveToStore(&store);
    // Saving leaves the position behind the object; loading has to start at its beginning.
    store.SetPosition(0);
    auto received =
        std::make_unique<CDeliveryObject>(DELIVERY_PROGRESS_ID, &WorkRecorder::Callback);
    // Starts as a failure, so only a load that reports 0 yields an object; otherwise the caller
    // gets null.
    int32_t status = -1;
    CPersistent::LoadFromStore(received.get(), &store, &status);
    return status == 0 ? std::move(received) : nullptr;
}

} // namespace vsm::test::delivery

#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/IDeliveryServices.h"

namespace vsm::test::delivery {

// How long a test waits for a worker: a whole delivery step may run meanwhile.
constexpr int kPatienceMs = 20000;

// The delivery services' side of the worker, recorded.
class RecordingServices : public IDeliveryServices {
public:
    // Registers itself for as long as it lives. Two at once would not work: the later one replaces
    // the earlier, and the end of either leaves none registered.
    RecordingServices() { IDeliveryServices::SetInstance(this); }
    ~RecordingServices() override { IDeliveryServices::SetInstance(nullptr); }

    void OnPackComplete(std::unique_ptr<CDeliveryScript> script, int64_t total, uint64_t) override {
        std::lock_guard lock(mutex);
        // The script now belongs to this recorder until a test moves it out or another pack
        // replaces it.
        packed = std::move(script);
        packTotal = total;
        ++packs;
    }
    void OnPackRefused(const std::string& text, uint64_t) override {
        std::lock_guard lock(mutex);
        refusals.push_back(text);
    }
    void OnPackingFile(const std::string& name, uint64_t) override {
        std::lock_guard lock(mutex);
        packing.push_back(name);
    }
    void OnScriptProcessed(std::unique_ptr<CDeliveryScript> script) override {
        std::lock_guard lock(mutex);
        processed = std::move(script);
        ++scripts;
    }
    int32_t OnUnpackComplete(int32_t result, const std::vector<std::string>& skippedNames,
                             const std::string& failureText) override {
        std::lock_guard lock(mutex);
        unpackResult = result;
        skipped = skippedNames;
        failure = failureText;
        ++unpacks;
        // Handed back unchanged, so the recorder does not alter the outcome of the unpack.
        return result;
    }
    void OnScriptFailed(int32_t result, const std::string& failureText) override {
        std::lock_guard lock(mutex);
        scriptResult = result;
        // Shared with the unpack's failure text; the latest report wins.
        failure = failureText;
        ++scriptFailures;
    }
    bool OwnsDownloadFolder() override { return ownsFolder; }
    int64_t GetAnnouncedSize() override { return announcedSize; }

    std::mutex mutex;
    std::unique_ptr<CDeliveryScript> packed;
    std::unique_ptr<CDeliveryScript> processed;
    std::vector<std::string> packing;
    std::vector<std::string> refusals;
    int64_t packTotal = -1;
    int32_t unpackResult = -1;
    std::vector<std::string> skipped;
    std::string failure;
    // Starts as success, so scriptFailures tells whether a failure was reported at all.
    int32_t scriptResult = VSM_OK;
    std::atomic<int> packs{0}, scripts{0}, unpacks{0}, scriptFailures{0};
    // Read without the lock, so set this and the announced size before starting the worker.
    bool ownsFolder = false;
    int64_t announcedSize = -1;
};

} // namespace vsm::test::delivery
