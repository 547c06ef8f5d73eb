/*
 * Reports the product version and compares two version texts by their first number and the part
 * after the third dot.
 */
#include "foundation/Version.h"

#include "foundation/ProductVersion.h"

#include <cstdlib>

std::string GetModuleProductVersion() {
    return VSM_PRODUCT_VERSION;
}

std::string GetProductVersion() {
    return GetModuleProductVersion();
}

namespace {

// The position after the third dot, or npos.
size_t afterThirdDot(const std::string& text) {
    size_t pos = 0;
    for (int dots = 0; dots < 3; ++dots) {
        pos = text.find('.', pos);
        if (pos == std::string::npos)
            return pos;
        ++pos;
    }
    return pos;
}

} // namespace

bool AreVersionsCompatible(const std::string& first, const std::string& second) {
    if (std::atoi(first.c_str()) != std::atoi(second.c_str()))
        return false;
    const size_t a = afterThirdDot(first);
    const size_t b = afterThirdDot(second);
    if (a == std::string::npos || b == std::string::npos)
        return false;
    // Compared as text, so "0" and "00" do not match.
    return first.compare(a, std::string::npos, second, b, std::string::npos) == 0;
}
