#pragma once

#include <cstdint>
#include <string>

// The kinds of node in the server's file view; also the kind of a favourite
// and of a permissions target.
enum NodeType : int32_t {
    NODE_NONE = 0,
    NODE_PROJECT_FOLDER = 1,
    NODE_SESSION = 2,
};

// The texts of the sample-rate codes 1 to 6 ("44.1 kHz" ... "192 kHz") and of
// the bit-depth codes 1 to 3 ("16 Bit" ... "32 Bit"); empty for any other code.
std::string SampleRateText(int32_t sampleRate);
std::string BitDepthText(int32_t bitDepth);
// The codes of those texts (exact, case-sensitive); 0 for any other text.
int32_t SampleRateCode(const std::string& text);
int32_t BitDepthCode(const std::string& text);
