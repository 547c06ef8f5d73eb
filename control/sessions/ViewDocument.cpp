/*
 * Reads a server's folder view and hands its elements to a callback. Parsing runs in one pass that
 * checks each bound as it goes and collects the elements with their depth; a second loop calls the
 * handler only after the reader finished without error. The separate ControlCharacterLength finds
 * control characters in UTF-8 text for its callers.
 */
#include "control/sessions/ViewDocument.h"

#include <QXmlStreamReader>

#include <vector>

namespace vsm::sessions {
namespace {

struct Element {
    int32_t depth;
    std::string name;
    NodeAttributes attributes;
};

} // namespace

std::string ReadViewDocument(const std::string& bytes, const ElementHandler& handler,
                             const ViewLimits& limits) {
    if (static_cast<int64_t>(bytes.size()) > limits.maxBytes)
        return "the view is too large";
    QXmlStreamReader reader(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Collected first and handed on only once the whole document read well:
    // a refused document leaves no partial view behind.
    std::vector<Element> elements;
    int32_t depth = 0;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        // A DOCTYPE could define entities, so the view is refused at its declaration and entity
        // text cannot grow the document.
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::EntityReference:
            return "the view declares a document type";
        case QXmlStreamReader::StartElement: {
            if (depth == 0 && rootSeen)
                return "the view has more than one root element";
            rootSeen = true;
            // With maxDepth 16, depths 0 to 15 pass and a seventeenth level is refused.
            if (depth >= limits.maxDepth)
                return "the view nests too deeply";
            if (static_cast<int32_t>(elements.size()) >= limits.maxElements)
                return "the view has too many elements";
            const QXmlStreamAttributes attributes = reader.attributes();
            if (attributes.size() > limits.maxAttributes)
                return "an element of the view has too many attributes";
            // The element name drops a namespace prefix, while the attribute names below keep
            // theirs.
            Element element{depth, reader.name().toString().toStdString(), {}};
            for (const QXmlStreamAttribute& attribute : attributes) {
                std::string name = attribute.qualifiedName().toString().toStdString();
                std::string value = attribute.value().toString().toStdString();
                if (static_cast<int64_t>(name.size()) > limits.maxAttributeBytes ||
                    static_cast<int64_t>(value.size()) > limits.maxAttributeBytes)
                    return "an attribute of the view is too long";
                element.attributes.emplace_back(std::move(name), std::move(value));
            }
            elements.push_back(std::move(element));
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // A syntax error or a truncated document also ends the loop above, so this must be asked
    // before the elements are handed on.
    if (reader.hasError())
        return "the view is not well-formed: " + reader.errorString().toStdString();
    if (!rootSeen)
        return "the view is empty";
    for (const Element& element : elements)
        handler(element.depth, element.name, element.attributes);
    return std::string();
}

// The offset must lie inside the text: at text.size() the terminating null would count as a
// control character.
size_t ControlCharacterLength(const std::string& text, size_t offset) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x20 || byte == 0x7F)
        return 1;
    // U+0080 to U+009F, C2 80 to C2 9F: NEL and the 8-bit terminal controls.
    if (byte == 0xC2 && offset + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[offset + 1]);
        // C2 also leads U+00A0 to U+00BF, which lie outside this range: C2 85 gives 2, C2 A9 gives
        // 0.
        if (next >= 0x80 && next <= 0x9F)
            return 2;
    }
    return 0;
}

} // namespace vsm::sessions
