#pragma once

#include "delivery/DeliveryWork.h"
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
    void Count(int64_t saved, uint64_t traffic);
    // Reports what is still pending (also a tick of 0).
    void Flush();
    // Everything counted so far, reported or pending.
    int64_t Total() const { return m_total; }

private:
    static constexpr uint64_t kReportEvery = 256 * 1024;
    DeliveryWorkCallback m_callback;
    int32_t m_progressId;
    int32_t m_kind;
    int64_t m_pending = 0;
    int64_t m_total = 0;
    uint64_t m_traffic = 0;
};

// A store that passes everything to another and counts what it reads and
// writes on a meter: reads count readSign bytes saved each, writes writeSign.
// A hook after every read lets the coder stop early (a thrown code ends it).
class CMeteredStore : public CPersistentStore {
public:
    CMeteredStore(CPersistentStore& inner, CWorkMeter& meter, int readSign, int writeSign)
        : m_inner(inner), m_meter(meter), m_readSign(readSign), m_writeSign(writeSign) {}

    void SetAfterRead(std::function<void()> hook) { m_afterRead = std::move(hook); }
    // A write that would end past byte `limit` throws VSM_E_UNKNOWN instead:
    // damaged data stops before it fills the disk.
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
    void Close() override { m_inner.Close(); }
    bool IsFailed() const override { return m_inner.IsFailed(); }
    int64_t GetBytesRemaining() const override { return m_inner.GetBytesRemaining(); }
    void MarkFailed() override { m_inner.MarkFailed(); }

private:
    CPersistentStore& m_inner;
    CWorkMeter& m_meter;
    int m_readSign;
    int m_writeSign;
    std::function<void()> m_afterRead;
    uint64_t m_writeLimit = UINT64_MAX;
    // Where the next write lands, in 64 bits.
    uint64_t m_position = 0;

    // Refuses a write of bytes past the limit; else moves the position on.
    void TakeWrite(uint64_t bytes);
};
