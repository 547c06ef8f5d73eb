/*
 * Writes and reads four value types as fields in a fixed order, so each reader must mirror its
 * writer field by field. The two small types are read into locals first and reach the caller's
 * object only if the store has not failed. The two block types share ReadBlockHeader, which checks
 * the length before anything is allocated from it; the reader then creates the block and fills its
 * tail straight from the stream.
 */
#include "persistence/BlockStreams.h"

#include "foundation/PersistentStore.h"
#include "foundation/RenderParameters.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmTimeSignature.h"

namespace BlockStreams {
namespace {

// The length counts the header as it is in memory, not as streamed: a block of length 100 takes 4
// + 20 + 32 = 56 bytes in the stream.
constexpr uint32_t kBlockHeader = 68;
// What the stream holds of a block's header after its length: kind and value.
constexpr uint32_t kStreamHeaderRest = 20;

void WriteKind(CPersistentStore& store, const CVesmarId& kind) {
    store << kind.GetD1() << kind.GetD2() << kind.GetD3() << kind.GetD4();
}

// Reads the length, kind and value of a block; false when the length is below
// the header or the stream cannot hold the block.
bool ReadBlockHeader(CPersistentStore& store, uint32_t& length, CVesmarId& kind, int32_t& value) {
    store >> length;
    // A length under 68 has to stop here, since the unsigned subtraction below would wrap to a
    // huge size.
    if (store.IsFailed() || length < kBlockHeader)
        return false;
    // The sum is made in 64 bits because a length near the 32-bit limit would wrap it to a small
    // number and pass. For a length of 100 it asks for 20 + 32 = 52 bytes.
    if (!store.CheckRemaining(uint64_t{kStreamHeaderRest} + (length - kBlockHeader)))
        return false;
    uint32_t d1 = 0, d2 = 0, d3 = 0, d4 = 0;
    store >> d1 >> d2 >> d3 >> d4 >> value;
    kind = CVesmarId(d1, d2, d3, d4);
    return !store.IsFailed();
}

} // namespace

void WriteEditRate(CPersistentStore& store, const CVsmEditRate& value) {
    const CRationalNumber rate = value.GetValue();
    store << rate.numerator << rate.denominator << static_cast<int32_t>(value.GetUnits());
}

void ReadEditRate(CPersistentStore& store, CVsmEditRate& value) {
    int32_t numerator = 0, denominator = 0, units = 0;
    store >> numerator >> denominator >> units;
    if (store.IsFailed())
        return;
    value.SetValue(CRationalNumber{numerator, denominator});
    value.SetUnits(CVsmEditRate::EditRateUnitsType(units));
}

void WriteTimeSignature(CPersistentStore& store, const CVsmTimeSignature& value) {
    store << value.GetNumerator() << value.GetDenominator() << value.GetClocks()
          << value.Get32Notes();
}

void ReadTimeSignature(CPersistentStore& store, CVsmTimeSignature& value) {
    int16_t numerator = 0, denominator = 0, clocks = 0, notes = 0;
    store >> numerator >> denominator >> clocks >> notes;
    if (store.IsFailed())
        return;
    value.SetNumerator(numerator);
    value.SetDenominator(denominator);
    value.SetClocks(clocks);
    value.Set32Notes(notes);
}

void WriteRenderParameters(CPersistentStore& store, const RenderParameters& block) {
    store << block.length;
    WriteKind(store, block.kind);
    store << block.value;
    if (block.length > kBlockHeader)
        store.Write(block.GetParameters(), 1, block.GetParametersSize());
}

RenderParameters* ReadRenderParameters(CPersistentStore& store) {
    uint32_t length = 0;
    CVesmarId kind(0, 0, 0, 0);
    int32_t value = 0;
    if (!ReadBlockHeader(store, length, kind, value))
        return nullptr;
    RenderParameters* block = NewRenderParameters(length);
    // Skipping the tail leaves the store at the item after this block, so reading can go on there.
    if (!block) {
        // Without memory the block's bytes are stepped over.
        store.SetPosition(store.GetPosition() + static_cast<int32_t>(length - kBlockHeader));
        return nullptr;
    }
    block->kind = kind;
    block->value = value;
    if (length > kBlockHeader && !store.ReadExactly(block->GetParameters(), length - kBlockHeader))
        DeleteRenderParameters(block);
    return block;
}

void WriteMediaFormat(CPersistentStore& store, const CVsmMediaFormat& format) {
    store << format.GetLength();
    WriteKind(store, format.GetDataKind());
    store << format.GetValue();
    if (format.GetLength() > kBlockHeader)
        store.Write(format.GetKindData(), 1, format.GetKindDataSize());
}

CVsmMediaFormat* ReadMediaFormat(CPersistentStore& store) {
    uint32_t length = 0;
    CVesmarId kind(0, 0, 0, 0);
    int32_t value = 0;
    if (!ReadBlockHeader(store, length, kind, value))
        return nullptr;
    // The kind must be known before the object exists because it picks the class, so only the
    // value is left to set afterwards.
    CVsmMediaFormat* format = CVsmMediaFormat::NewOfKind(kind, length);
    if (!format) {
        store.SetPosition(store.GetPosition() + static_cast<int32_t>(length - kBlockHeader));
        return nullptr;
    }
    format->SetValue(value);
    if (length > kBlockHeader && !store.ReadExactly(format->GetKindData(), length - kBlockHeader))
        CVsmMediaFormat::Delete(format);
    return format;
}

} // namespace BlockStreams
