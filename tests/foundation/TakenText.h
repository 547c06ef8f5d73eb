#pragma once

#include "foundation/Memory.h"

#include <gtest/gtest.h>

#include <string>

// A caller-owned text of the ...Copy getters, released when the test is done.
inline std::string TakeText(char* text) {
    CVsmAllocHolder holder(text);
    EXPECT_NE(text, nullptr);
    return text ? std::string(text) : std::string();
}
