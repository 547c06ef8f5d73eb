#pragma once

#include <cstddef>

// The memory of the properties a bag reads from one stream: a chain of blocks
// from which properties are made one after another, released together when
// the bag goes. A loaded object then costs one allocation for all its
// properties instead of one each. A property made here and destroyed before
// its bag keeps its bytes until the bag goes, so only the loads that make a
// bag's properties use it, never the setters or merges a bag may see many
// times over.
class CPropertyArena {
public:
    CPropertyArena() = default;
    ~CPropertyArena();
    CPropertyArena(const CPropertyArena&) = delete;
    CPropertyArena& operator=(const CPropertyArena&) = delete;

    // Makes the next block at least this large, so that properties whose
    // number is known ahead fit in one block.
    void Expect(std::size_t bytes);
    // size bytes aligned for a pointer, as every property class is; throws
    // std::bad_alloc.
    void* Allocate(std::size_t size);

    // Properties hold no member aligned beyond a pointer; max_align_t's 16
    // would leave a third of a small property's bytes as padding.
    static constexpr std::size_t kAlignment = alignof(void*);

private:
    struct Block {
        Block* next;
    };
    // The block header, rounded up so that what follows it stays aligned.
    static constexpr std::size_t kBlockHeader =
        (sizeof(Block) + kAlignment - 1) / kAlignment * kAlignment;

    void AddBlock(std::size_t atLeast);

    Block* m_blocks = nullptr;
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
    std::size_t m_expected = 0;
};
