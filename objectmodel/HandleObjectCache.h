#pragma once

#include <atomic>
#include <cstdint>

class CVqsObject;
class IObjectServices;

// The internal object a handle found last, with the facade, the registry
// generation and the handle's binding it was found under: while all three
// stand, a lookup would find the same object. A handle may be called on
// several threads at once, so the entry is written under a sequence count (odd
// while a write runs) and a read that meets a write misses instead of taking a
// torn entry.
class CHandleObjectCache {
public:
    // Read before the handle's id: an entry a lookup of an older id stores
    // after the handle was bound again never matches.
    uint64_t Binding() const { return m_binding.load(std::memory_order_acquire); }
    // Called after the handle's id changed.
    void Rebind() {
        m_binding.fetch_add(1, std::memory_order_acq_rel);
        Clear();
    }

    // The object stored under exactly this facade and generation and the
    // current binding; null when another was stored since, or a write is under
    // way.
    CVqsObject* Find(const IObjectServices* services, uint64_t generation) const {
        const uint32_t before = m_sequence.load(std::memory_order_acquire);
        if (before & 1U)
            return nullptr;
        const IObjectServices* storedServices = m_services.load(std::memory_order_relaxed);
        const uint64_t storedGeneration = m_generation.load(std::memory_order_relaxed);
        const uint64_t storedBinding = m_storedBinding.load(std::memory_order_relaxed);
        CVqsObject* object = m_object.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_sequence.load(std::memory_order_relaxed) != before)
            return nullptr;
        if (storedServices != services || storedGeneration != generation ||
            storedBinding != Binding())
            return nullptr;
        return object;
    }

    // Stores the entry unless another thread is storing one: that one serves
    // as well. `binding` is what Binding() said before the id was read.
    void Store(const IObjectServices* services, uint64_t generation, uint64_t binding,
               CVqsObject* object) {
        uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
        if ((sequence & 1U) == 0 &&
            m_sequence.compare_exchange_strong(sequence, sequence + 1, std::memory_order_relaxed))
            Write(sequence, services, generation, binding, object);
    }

    // Forgets the entry; waits for a store under way, which must not outlive
    // the forgetting.
    void Clear() {
        for (;;) {
            uint32_t sequence = m_sequence.load(std::memory_order_relaxed);
            if ((sequence & 1U) == 0 && m_sequence.compare_exchange_weak(
                                            sequence, sequence + 1, std::memory_order_relaxed)) {
                Write(sequence, nullptr, 0, 0, nullptr);
                return;
            }
        }
    }

private:
    // The count is odd (taken at `sequence + 1`) while the fields change.
    void Write(uint32_t sequence, const IObjectServices* services, uint64_t generation,
               uint64_t binding, CVqsObject* object) {
        std::atomic_thread_fence(std::memory_order_release);
        m_services.store(services, std::memory_order_relaxed);
        m_generation.store(generation, std::memory_order_relaxed);
        m_storedBinding.store(binding, std::memory_order_relaxed);
        m_object.store(object, std::memory_order_relaxed);
        m_sequence.store(sequence + 2, std::memory_order_release);
    }

    std::atomic<uint32_t> m_sequence{0};
    std::atomic<const IObjectServices*> m_services{nullptr};
    std::atomic<uint64_t> m_generation{0};
    std::atomic<uint64_t> m_storedBinding{0};
    std::atomic<CVqsObject*> m_object{nullptr};
    // Moves each time the handle is bound to another id.
    std::atomic<uint64_t> m_binding{0};
};
