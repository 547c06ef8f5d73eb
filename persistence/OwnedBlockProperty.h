#pragma once

#include "persistence/Property.h"

#include <memory>

class CVsmMediaFormat;
struct RenderParameters;

// Releases a block the way its allocator wants.
struct CBlockDeleter {
    void operator()(CVsmMediaFormat* block) const;
    void operator()(RenderParameters* block) const;
};

// What the block properties share: one owned block (a media format or a
// render-parameters block) of any length, or none. The payload is the block's
// stream record: total length L, kind (four words), value, then the L - 68
// bytes after the block's header. Every set counts as a change; the getter
// hands out a new copy of the whole block (caller owns).
template <class Block> class COwnedBlockProperty : public CProperty {
public:
    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;

protected:
    explicit COwnedBlockProperty(uint16_t typeCode) : CProperty(typeCode) {}

    void GetBlock(Block** out) const;
    bool SetBlock(const Block* value);

private:
    std::unique_ptr<Block, CBlockDeleter> m_block;
};

extern template class COwnedBlockProperty<CVsmMediaFormat>;
extern template class COwnedBlockProperty<RenderParameters>;
