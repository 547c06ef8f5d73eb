/*
 * Moves a public identifier in and out of its raw record image; the words sit at offsets 4, 8, 12
 * and 16, after the class-data word.
 */
#include "foundation/IdImage.h"

#include "foundation/LittleEndian.h"

#include <cstring>

namespace vsm::idimage {

void Write(uint8_t* out, const CVesmarId& id) {
    std::memset(out, 0, kSize);
    le::Put32(out + 4, id.GetD1());
    le::Put32(out + 8, id.GetD2());
    le::Put32(out + 12, id.GetD3());
    le::Put32(out + 16, id.GetD4());
}

CVesmarId Read(const uint8_t* in) {
    return CVesmarId(le::Get32(in + 4), le::Get32(in + 8), le::Get32(in + 12), le::Get32(in + 16));
}

} // namespace vsm::idimage
