#pragma once

#include <cstdint>

enum LogLevelType : int32_t {
    LOG_LEVEL_NONE = 0,
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_STATUS = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_INFO = 4,
    LOG_LEVEL_VERBOSE = 5,
};

enum LogSourceType : int32_t {
    LOG_SOURCE_UNKNOWN = 0,
    LOG_SOURCE_DNOT = 1,
    LOG_SOURCE_API = 2,
    LOG_SOURCE_DMDL = 3,
    LOG_SOURCE_BCST = 4,
    LOG_SOURCE_VQSV = 5,
    LOG_SOURCE_SCOM = 6,
    LOG_SOURCE_RNDR = 7,
    LOG_SOURCE_UTIL = 8,
};

// Bits of the header; each set bit adds one field.
enum LogHeaderFlags : uint32_t {
    LOG_HEADER_DATE = 0x01,
    LOG_HEADER_TIME = 0x02,
    LOG_HEADER_THREAD = 0x04,
    LOG_HEADER_SOURCE = 0x08,
    LOG_HEADER_LEVEL = 0x20,
    LOG_HEADER_FUNCTION = 0x40,
    LOG_HEADER_DEFAULT = 0xCF,
};

// The four-character texts of the header.
const char* LogLevelText(int32_t level);
const char* LogSourceText(int32_t source);
