#pragma once

#include "foundation/VsmException.h"

#include <cstdint>
#include <string>

// A code as the host's lines write it: "0x" and eight hexadecimal digits.
std::string HexCode(int32_t code);

// An exception as "CLASS 0xCODE", the most derived of the four classes.
std::string ExceptionText(const CVsmException& failure);
