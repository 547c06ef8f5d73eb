#pragma once

#include <cstdint>
#include <string>

// What a catalogue entry was when packed; an entry that does not say (of a
// spool, a receiving script or an older catalogue) is of no known kind.
enum DeliveryEntryKind : uint8_t {
    DELIVERY_KIND_UNKNOWN = 0,
    DELIVERY_KIND_FILE = 1,
    DELIVERY_KIND_FOLDER = 2,
};

// One entry of a delivery script: a file to send (catalogue) or a data file to
// fetch (receiving script), and what coding it saved.
struct DeliveryScriptEntry {
    uint32_t zlibSaving = 0;
    uint32_t losslessSaving = 0;
    uint32_t inlineBytes = 0;
    uint32_t storedSize = 0;
    uint32_t size = 0;
    uint8_t inTempFile = 0;
    std::string path;
    std::string digestText;
    // Catalogue entries only: written after the texts, where readers of the
    // other scripts never look, so that what travels keeps its layout.
    uint8_t kind = DELIVERY_KIND_UNKNOWN;
};
