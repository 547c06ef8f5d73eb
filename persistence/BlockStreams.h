#pragma once

class CPersistentStore;
class CVsmEditRate;
class CVsmMediaFormat;
class CVsmTimeSignature;
struct RenderParameters;

// Stream forms of the value types the typed properties carry beyond those of
// the byte stores: an edit rate (numerator, denominator, units as 32-bit
// words), a time signature (four 16-bit words) and the two blocks (total length
// L, the kind's four words, the value, then the L - 68 bytes after the header).
namespace BlockStreams {

void WriteEditRate(CPersistentStore& store, const CVsmEditRate& value);
// Changes the value only when all three words arrived.
void ReadEditRate(CPersistentStore& store, CVsmEditRate& value);

void WriteTimeSignature(CPersistentStore& store, const CVsmTimeSignature& value);
void ReadTimeSignature(CPersistentStore& store, CVsmTimeSignature& value);

void WriteRenderParameters(CPersistentStore& store, const RenderParameters& block);
// A new block (caller owns), or null when the length is below 68, the stream
// cannot hold the block (the store is then failed) or memory runs out.
RenderParameters* ReadRenderParameters(CPersistentStore& store);

void WriteMediaFormat(CPersistentStore& store, const CVsmMediaFormat& format);
// A new format of the class its kind names (caller owns; CVsmMediaFormat::Delete),
// or null as for the render parameters.
CVsmMediaFormat* ReadMediaFormat(CPersistentStore& store);

} // namespace BlockStreams
