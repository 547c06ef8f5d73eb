#pragma once

#include <cstdint>
#include <string>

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
};
