#pragma once

#include "delivery/packing/DeliveryWork.h"
#include "foundation/PersistentStore.h"

#include <cstdint>
#include <functional>

// Counts coding work in bytes saved and hands it to the delivery's progress
// callback in portions, so that the callback (which may pause or cancel) runs
// regularly without running for every small read.
class CWorkMeter {
public:
    CWorkMeter(DeliveryWorkCallback callback, int32_t progressId, int32_t kind)
        : m_callback(callback), m_progressId(progressId), m_kind(kind) {}
    CWorkMeter(const CWorkMeter&) = delete;
    CWorkMeter& operator=(const CWorkMeter&) = delete;

    // Adds saved bytes after `traffic` bytes moved; reports once enough moved.
    // VSM_OK, or the code that stopped the work.
    [[nodiscard]] int32_t Count(int64_t saved, uint64_t traffic);
    // Reports what is still pending (also a tick of 0). VSM_OK, or the code
    // that stopped the work; once stopped the callback is not called again.
    [[nodiscard]] int32_t Flush();
    // Everything counted so far, reported or pending.
    int64_t Total() const { return m_total; }
    // Ends the work with a code; the first code stays.
    void Stop(int32_t code) {
        if (m_stopped == VSM_OK)
            m_stopped = code;
    }
    // What ended the work (the callback's cancel, a refused write, the
    // after-read hook); VSM_OK while it goes on.
    int32_t Stopped() const { return m_stopped; }

private:
    static constexpr uint64_t kReportEvery = 256 * 1024;
    DeliveryWorkCallback m_callback;
    int32_t m_progressId;
    int32_t m_kind;
    int64_t m_pending = 0;
    int64_t m_total = 0;
    uint64_t m_traffic = 0;
    int32_t m_stopped = VSM_OK;
};

// A store that passes everything to another and counts what it reads and
// writes on a meter: reads count readSign bytes saved each, writes writeSign.
// A hook after every read lets the coder stop early. Once the meter is stopped
// every read and write moves nothing, so the coder fails at once; its caller
// takes the meter's code as the reason.
class CMeteredStore : public CPersistentStore {
public:
    CMeteredStore(CPersistentStore& inner, CWorkMeter& meter, int readSign, int writeSign)
        : m_inner(inner), m_meter(meter), m_readSign(readSign), m_writeSign(writeSign) {}

    // The hook returns VSM_OK to go on, else the code that stops the work.
    void SetAfterRead(std::function<int32_t()> hook) { m_afterRead = std::move(hook); }
    // A write that would end past byte `limit` stops the work with
    // VSM_E_UNKNOWN instead: damaged data stops before it fills the disk.
    void SetWriteLimit(uint64_t limit) { m_writeLimit = limit; }

    using CPersistentStore::Write;
    unsigned int Write(CPersistentStore* source, unsigned int n) override;
    unsigned int Write(const void* buffer, unsigned int size, unsigned int count) override;
    unsigned int Read(void* buffer, unsigned int size, unsigned int count) override;
    void ResetPosition() override {
        m_inner.ResetPosition();
        m_position = 0;
    }
    int32_t GetSize() const override { return m_inner.GetSize(); }
    int32_t GetPosition() const override { return m_inner.GetPosition(); }
    int32_t SetPosition(int32_t position) override {
        const int32_t result = m_inner.SetPosition(position);
        m_position = static_cast<uint64_t>(m_inner.GetPosition());
        return result;
    }
    int64_t GetSize64() const override { return m_inner.GetSize64(); }
    int64_t GetPosition64() const override { return m_inner.GetPosition64(); }
    bool SeekTo(int64_t position) override {
        const bool taken = m_inner.SeekTo(position);
        m_position = static_cast<uint64_t>(m_inner.GetPosition64());
        return taken;
    }
    void Close() override { m_inner.Close(); }
    bool IsFailed() const override { return m_inner.IsFailed(); }
    int64_t GetBytesRemaining() const override { return m_inner.GetBytesRemaining(); }
    void MarkFailed() override { m_inner.MarkFailed(); }

private:
    CPersistentStore& m_inner;
    CWorkMeter& m_meter;
    int m_readSign;
    int m_writeSign;
    std::function<int32_t()> m_afterRead;
    uint64_t m_writeLimit = UINT64_MAX;
    // Where the next write lands, in 64 bits.
    uint64_t m_position = 0;

    // False for a write of bytes past the limit (the meter stops); else moves
    // the position on.
    [[nodiscard]] bool TakeWrite(uint64_t bytes);
    // Counts bytes moved; the bytes when the work goes on, else 0.
    unsigned int Counted(unsigned int bytes, int sign);
};
