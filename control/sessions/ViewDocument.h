#pragma once

#include "control/sessions/VsmNode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The folder view document the server sends, read with bounds. Its syntax:
//
//   document  := XML 1.0, UTF-8, no DOCTYPE; one root element
//   root      := <project ATTRS> item* </project>      the folder viewed
//   item      := <project ATTRS/>                      a project folder in it
//              | <session ATTRS> contributor* </session>
//   contributor := <contributor name="..."/>            first attribute = name
//   ATTRS     := name="value" ...  (names as the nodes read them; values with
//                the XML escapes &amp; &lt; &gt; &quot; &apos; and &#N;)
//
// Dates are "date.time" of two packed decimal numbers, flags 0 or 1, sizes
// decimal 64-bit. Other element names create nothing; deeper elements, text
// and comments are ignored.
//
// The document comes from the network, so a document that breaks a bound or
// is not well-formed is refused whole: nothing of it is handed on.
namespace vsm::sessions {

struct ViewLimits {
    int64_t maxBytes = 16 << 20;
    int32_t maxDepth = 16;
    int32_t maxElements = 100000;
    int32_t maxAttributes = 64;
    int32_t maxAttributeBytes = 64 << 10;
};

// One element start, with its depth (0 for the root) and attributes.
using ElementHandler =
    std::function<void(int32_t depth, const std::string& name, const NodeAttributes& attributes)>;

// Reads the document in bytes: every element start goes to the handler in
// document order, but only after the whole document was checked. Returns an
// empty text on success, else why it was refused.
std::string ReadViewDocument(const std::string& bytes, const ElementHandler& handler,
                             const ViewLimits& limits = {});

// The number of bytes of the control character that starts at the offset of
// the UTF-8 text, 0 when none does.
size_t ControlCharacterLength(const std::string& text, size_t offset);

} // namespace vsm::sessions
