#pragma once

#include "foundation/VesmarId.h"

#include <cstdint>

// A public identifier inside a raw record takes 60 bytes: a pointer-sized word
// of class data (written as 0, ignored when read), the four words d1 to d4 in
// little-endian order, then 40 bytes of text cache (written empty, ignored when
// read, since the receiver rebuilds its own).
namespace vsm::idimage {

constexpr uint32_t kSize = 60;

void Write(uint8_t* out, const CVesmarId& id);
CVesmarId Read(const uint8_t* in);

} // namespace vsm::idimage
