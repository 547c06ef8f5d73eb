#pragma once

#include <cstdint>

// The choices with which the server filters a folder view; the server does the
// filtering, the client only sends them. A bit depth or sample rate of 0 means
// any.
struct CFileViewFilter {
    // 0: only sessions of this application; otherwise sessions of any.
    int32_t application = 0;
    // Only what was modified within that many days; 0 for no limit.
    int32_t modifiedWithin = 0;
    int32_t userChoice = 0;
    int32_t bitDepth = 0;
    int32_t sampleRate = 0;
};
