/*
 * Loads, saves, copies and frees the one block a property owns, for media formats and render
 * parameters alike. Overloads of LengthOf, CopyOf, SaveEmpty and the deleter take up the
 * differences between the two block types, so one template serves both. The instantiations at the
 * end are what other sources link against.
 */
#include "persistence/OwnedBlockProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"

#include <type_traits>

namespace {

uint32_t LengthOf(const CVsmMediaFormat& block) {
    return block.GetLength();
}

uint32_t LengthOf(const RenderParameters& block) {
    return block.length;
}

// The payload size announces the block's stream record.
template <class Block> uint32_t PayloadSize(const Block& block) {
    return BlockRecordSize(LengthOf(block));
}

CVsmMediaFormat* CopyOf(const CVsmMediaFormat* block) {
    return CVsmMediaFormat::Copy(block);
}

RenderParameters* CopyOf(const RenderParameters* block) {
    return CopyRenderParameters(block);
}

// The record of a property that holds no block, which a reader can still take.
void SaveEmpty(CPersistentStore& store, std::type_identity<CVsmMediaFormat>) {
    const CVsmMediaFormat empty;
    store << PayloadSize(empty) << empty;
}

void SaveEmpty(CPersistentStore& store, std::type_identity<RenderParameters>) {
    const std::unique_ptr<RenderParameters, CBlockDeleter> empty(
        NewRenderParameters(RenderParameters::kHeaderSize));
    // With no memory for even a bare header, the record ends at a payload size of 0 and carries no
    // block.
    if (!empty) {
        store << uint32_t{0};
        return;
    }
    store << PayloadSize(*empty) << *empty;
}

} // namespace

void CBlockDeleter::operator()(CVsmMediaFormat* block) const {
    CVsmMediaFormat::Delete(block);
}

void CBlockDeleter::operator()(RenderParameters* block) const {
    DeleteRenderParameters(block);
}

template <class Block> void COwnedBlockProperty<Block>::DoLoad(CPersistentStore* store, uint16_t) {
    m_block.reset();
    // Starts as null so that a read that makes no block is noticed below. The old block is already
    // gone by then, so a failed load leaves the property empty.
    Block* loaded = nullptr;
    *store >> loaded;
    m_block.reset(loaded);
    if (!m_block)
        MarkLoadFailed();
}

template <class Block> void COwnedBlockProperty<Block>::DoSave(CPersistentStore* store) {
    if (m_block)
        *store << PayloadSize(*m_block) << *m_block;
    else
        SaveEmpty(*store, std::type_identity<Block>());
}

template <class Block> void COwnedBlockProperty<Block>::GetBlock(Block** out) const {
    *out = m_block ? CopyOf(m_block.get()) : nullptr;
}

template <class Block> bool COwnedBlockProperty<Block>::SetBlock(const Block* value) {
    // The copy is made before reset frees the old block, so value may point at the block held
    // here.
    m_block.reset(value ? CopyOf(value) : nullptr);
    SetModified(true);
    return true;
}

template class COwnedBlockProperty<CVsmMediaFormat>;
template class COwnedBlockProperty<RenderParameters>;
