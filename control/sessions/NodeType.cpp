/*
 * Converts between numeric codes and display texts through two tables, where a text's position
 * plus one is its code.
 */
#include "control/sessions/NodeType.h"

#include <array>

namespace {

// Reordering or inserting entries shifts the codes; a new text belongs at the end.
constexpr std::array<const char*, 6> kSampleRates{"44.1 kHz", "48 kHz",    "88.2 kHz",
                                                  "96 kHz",   "176.4 kHz", "192 kHz"};
constexpr std::array<const char*, 3> kBitDepths{"16 Bit", "24 Bit", "32 Bit"};

// Code 4 of the sample rates reads index 3, "96 kHz"; 0, negative codes and 7 fall outside 1 to N
// and give an empty text.
template <size_t N> std::string TextOf(const std::array<const char*, N>& texts, int32_t code) {
    return code >= 1 && code <= static_cast<int32_t>(N) ? texts[static_cast<size_t>(code - 1)]
                                                        : std::string();
}

template <size_t N>
int32_t CodeOf(const std::array<const char*, N>& texts, const std::string& text) {
    for (size_t i = 0; i < N; ++i)
        if (text == texts[i])
            return static_cast<int32_t>(i + 1);
    // Code 0 is free to mean no match, since index 0 yields 1.
    return 0;
}

} // namespace

std::string SampleRateText(int32_t sampleRate) {
    return TextOf(kSampleRates, sampleRate);
}

std::string BitDepthText(int32_t bitDepth) {
    return TextOf(kBitDepths, bitDepth);
}

int32_t SampleRateCode(const std::string& text) {
    return CodeOf(kSampleRates, text);
}

int32_t BitDepthCode(const std::string& text) {
    return CodeOf(kBitDepths, text);
}
