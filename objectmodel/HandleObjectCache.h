#pragma once

#include "foundation/Id.h"

#include <atomic>
#include <cstdint>
#include <thread>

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
    // The id the handle is bound to and the binding it belongs to: an entry a
    // lookup of an older id stores after the handle was bound again never
    // matches. The id is four words: a read that meets a rebinding waits for
    // it rather than take half of each id.
    struct BoundId {
        CId id;
        uint64_t binding;
    };
    BoundId Bound() const {
        for (;;) {
            const uint64_t before = m_binding.load(std::memory_order_acquire);
            if (before & 1U) {
                std::this_thread::yield();
                continue;
            }
            const CId id(
                m_id[0].load(std::memory_order_relaxed), m_id[1].load(std::memory_order_relaxed),
                m_id[2].load(std::memory_order_relaxed), m_id[3].load(std::memory_order_relaxed));
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_binding.load(std::memory_order_relaxed) == before)
                return {id, before};
        }
    }
    uint64_t Binding() const { return m_binding.load(std::memory_order_acquire); }
    // Binds the handle to another id, one rebinding at a time; the binding is
    // odd while the id's words change.
    void Rebind(const CId& id) {
        uint64_t binding = m_binding.load(std::memory_order_relaxed);
        while ((binding & 1U) ||
               !m_binding.compare_exchange_weak(binding, binding + 1, std::memory_order_relaxed)) {
            if (binding & 1U) {
                std::this_thread::yield();
                binding = m_binding.load(std::memory_order_relaxed);
            }
        }
        std::atomic_thread_fence(std::memory_order_release);
        m_id[0].store(id.GetD1(), std::memory_order_relaxed);
        m_id[1].store(id.GetD2(), std::memory_order_relaxed);
        m_id[2].store(id.GetD3(), std::memory_order_relaxed);
        m_id[3].store(id.GetD4(), std::memory_order_relaxed);
        m_binding.store(binding + 2, std::memory_order_release);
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
    // Moves each time the handle is bound to another id; odd while it moves.
    std::atomic<uint64_t> m_binding{0};
    std::atomic<uint32_t> m_id[4] = {0, 0, 0, 0};
};
