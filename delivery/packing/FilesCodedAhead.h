#pragma once

#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryWork.h"
#include "platform/OwnedThread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vsm::delivery {

class ZlibChunkCoder;

// The files of a send coded by worker threads ahead of the thread that writes
// them out. A worker makes each file's object as that thread would (SetFile),
// holding back what the coding reports; Take hands the objects over in the
// catalogue's order and hands the held reports to the writing thread's
// callback there, so that progress, pause, cancel and the keep-alive happen on
// it as before, at the same amounts. The objects and their bytes are those one
// thread makes. Workers stay a bounded number of files ahead; what was not
// taken is dropped with this object.
class FilesCodedAhead {
public:
    // A catalogue entry to code ahead: its number in the catalogue and path.
    struct Planned {
        int32_t index = 0;
        std::string path;
    };
    // A file's object and SetFile's result (or the first code a handed-on
    // report gave back); threw: SetFile ended in an exception. A worker
    // leaves no object for a file no longer small, which Take codes itself.
    struct Coded {
        std::unique_ptr<CDeliveryObject> object;
        int32_t code = VSM_OK;
        bool threw = false;
    };

    // How many files the workers may have coded and not yet taken.
    static constexpr size_t kMostAhead = 64;
    // Workers waiting for room wake once this many more files are taken.
    static constexpr size_t kWakeEvery = 8;
    // A few: one fewer than the cores, at most four.
    static size_t WorkersForThisMachine();

    // Starts the workers (none: every file is coded by Take). planned is in
    // the catalogue's order; root is the chosen folder the paths begin with.
    FilesCodedAhead(std::string root, std::vector<Planned> planned, int32_t progressId,
                    size_t workers);
    ~FilesCodedAhead();
    FilesCodedAhead(const FilesCodedAhead&) = delete;
    FilesCodedAhead& operator=(const FilesCodedAhead&) = delete;

    // The object of catalogue entry index at path, its held reports handed to
    // callback in the order made, stopping at the first code that is not
    // VSM_OK. A file not coded ahead (not planned, or no worker reached it)
    // is coded here with coder and callback.
    Coded Take(int32_t index, const std::string& path, DeliveryWorkCallback callback,
               ZlibChunkCoder& coder);

    // Files coded ahead and not yet taken.
    size_t CodedAhead();

private:
    struct Report {
        enum class What { Work, QuibWeight, ZlibWeight };
        What what = What::Work;
        int32_t progressId = 0;
        int32_t amount = 0;
        int32_t kind = 0;
        float weight = 0;
    };
    struct Slot {
        Planned planned;
        Coded coded;
        std::vector<Report> reports;
        bool done = false;
    };
    class Recorder;

    void Work();
    // Codes the slot's file into its object, or leaves it to the taker.
    void Code(Slot& slot, ZlibChunkCoder& coder);
    Coded CodeHere(const std::string& path, DeliveryWorkCallback callback,
                   ZlibChunkCoder& coder) const;
    static int32_t HandOn(const std::vector<Report>& reports, DeliveryWorkCallback callback);
    // The objects' callback is a plain function: it finds the recorder of
    // the worker on its thread.
    static Recorder*& ThisThreadsRecorder();
    static int32_t RecordWork(int32_t progressId, int32_t amount, int32_t kind);

    const std::string m_root;
    const int32_t m_progressId;
    std::vector<Slot> m_slots;
    std::mutex m_mutex;
    // Workers wait for room ahead or the stop; Take waits for a slot's end.
    std::condition_variable m_room;
    std::condition_variable m_coded;
    // The next slot a worker takes up, and the slots handed over.
    size_t m_next = 0;
    size_t m_taken = 0;
    std::atomic<bool> m_stopping{false};
    platform::OwnedThread m_workers;
};

} // namespace vsm::delivery
