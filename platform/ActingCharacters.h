#pragma once

#include <cstddef>
#include <string_view>

// Characters of a UTF-8 text that act instead of showing: control characters,
// the bidi formatting characters (which reorder the rest of a row), the line
// and paragraph separators (which split it) and the characters that show
// nothing (zero-width spaces, joiners, fillers). Whatever shows a text from
// outside (a window, a terminal line) replaces each with a visible mark, so a
// name can neither pose as another nor hide what it holds.
namespace vsm::platform {

// The replacement mark U+FFFD, in UTF-8.
inline constexpr std::string_view kActingCharacterMark = "\xEF\xBF\xBD";

// The number of bytes of the acting character that starts at the offset of
// the text, 0 when a shown one does. A sequence cut by the text's end is
// shown as it is.
size_t ActingCharacterLength(std::string_view text, size_t offset);

} // namespace vsm::platform
