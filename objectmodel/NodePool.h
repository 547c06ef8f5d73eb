#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// Equal small blocks taken from large ones and kept on a free list: the nodes
// of a tree that gains and loses one entry at a time cost no heap call each.
// The large blocks go back to the heap when every node has come back.
class CNodePool {
public:
    static constexpr std::size_t kNodeBytes = 64;
    static constexpr std::size_t kNodesPerBlock = 1024;

    CNodePool() = default;
    CNodePool(const CNodePool&) = delete;
    CNodePool& operator=(const CNodePool&) = delete;

    void* Take() {
        if (m_free) {
            FreeNode* node = m_free;
            m_free = node->next;
            ++m_taken;
            return node;
        }
        if (m_blocks.empty() || m_usedInLast == kNodesPerBlock) {
            // Left unfilled: a node is written by whoever takes it.
            m_blocks.push_back(std::unique_ptr<Node[]>(new Node[kNodesPerBlock]));
            m_usedInLast = 0;
        }
        ++m_taken;
        return &m_blocks.back()[m_usedInLast++];
    }

    void Give(void* block) noexcept {
        auto* node = static_cast<FreeNode*>(block);
        node->next = m_free;
        m_free = node;
        if (--m_taken == 0) {
            m_blocks.clear();
            m_free = nullptr;
            m_usedInLast = 0;
        }
    }

private:
    struct FreeNode {
        FreeNode* next;
    };
    struct alignas(std::max_align_t) Node {
        unsigned char bytes[kNodeBytes];
    };

    std::vector<std::unique_ptr<Node[]>> m_blocks;
    std::size_t m_usedInLast = 0;
    std::size_t m_taken = 0;
    FreeNode* m_free = nullptr;
};

// A standard allocator that takes single nodes from a pool and anything else
// from the heap.
template <class T> class CNodePoolAllocator {
public:
    using value_type = T;

    explicit CNodePoolAllocator(CNodePool* pool) noexcept : m_pool(pool) {}
    template <class U>
    CNodePoolAllocator(const CNodePoolAllocator<U>& other) noexcept : m_pool(other.GetPool()) {}

    T* allocate(std::size_t n) {
        if (n == 1 && sizeof(T) <= CNodePool::kNodeBytes && alignof(T) <= alignof(std::max_align_t))
            return static_cast<T*>(m_pool->Take());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* block, std::size_t n) noexcept {
        if (n == 1 && sizeof(T) <= CNodePool::kNodeBytes && alignof(T) <= alignof(std::max_align_t))
            m_pool->Give(block);
        else
            std::allocator<T>().deallocate(block, n);
    }

    CNodePool* GetPool() const noexcept { return m_pool; }

    template <class U> bool operator==(const CNodePoolAllocator<U>& other) const noexcept {
        return m_pool == other.GetPool();
    }

private:
    CNodePool* m_pool;
};
