/*
 * Checks the zero-filling block allocator, the holder that releases such a block, and the two
 * version strings with the rule that compares them. The holder test sees the release from outside,
 * by measuring the C heap before, during and after the holder's scope. Where a sanitizer replaces
 * the allocator, those measurements are skipped.
 */
#include "foundation/Memory.h"
#include "foundation/Version.h"
#include "tests/support/Sanitizers.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <regex>

namespace {

// Bytes the C allocator has handed out and not yet taken back.
size_t BytesInUse() {
    // A large block may be mapped on its own and is then counted in hblkhd, not in uordblks, so a
    // sum of both is needed to see the 1 MiB block of the holder test.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

} // namespace

TEST(VsmAllocate, GivesZeroFilledBlocksAndNullForNonPositiveSizes) {
    EXPECT_EQ(VsmAllocate(0), nullptr);
    EXPECT_EQ(VsmAllocate(-5), nullptr);
    auto* block = static_cast<unsigned char*>(VsmAllocate(10));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(block[i], 0);
    EXPECT_EQ(VsmDeallocate(block), nullptr);
    EXPECT_EQ(VsmDeallocate(nullptr), nullptr);
}

TEST(VsmAllocHolder, ReleasesItsBlockAndAcceptsNull) {
    { CVsmAllocHolder empty(nullptr); }
    // A block large enough to stand out from whatever else the process holds.
    constexpr int32_t kSize = 1 << 20;
    const size_t before = BytesInUse();
    {
        CVsmAllocHolder holder(VsmAllocate(kSize));
        EXPECT_NE(holder.Get(), nullptr);
        // The sanitizers' allocator keeps no such count; LeakSanitizer checks
        // the release there when the test ends.
        if (!vsm::test::kUnderSanitizer) {
            EXPECT_GE(BytesInUse(), before + kSize);
        }
    }
    if (!vsm::test::kUnderSanitizer) {
        // Compared with the full block size, not with the exact earlier count, so small
        // allocations made in between do not fail the test.
        EXPECT_LT(BytesInUse(), before + kSize);
    }
}

TEST(Version, ProductVersionHasTheLaunchCheckForm) {
    EXPECT_TRUE(std::regex_match(GetModuleProductVersion(), std::regex(R"(2\.7\.\d+\.0)")))
        << GetModuleProductVersion();
    EXPECT_EQ(GetProductVersion(), GetModuleProductVersion());
    EXPECT_TRUE(AreVersionsCompatible(GetProductVersion(), GetModuleProductVersion()));
}

TEST(Version, CompatibilityComparesTheLeadingNumberAndTheTail) {
    struct Case {
        const char* first;
        const char* second;
        bool compatible;
    };
    const Case cases[] = {
        {"2.7.511.0", "2.7.511.0", true},  {"2.7.511.0", "2.9.3.0", true},
        {"2.7.511.0", "3.7.511.0", false}, {"2.7.511.0", "2.7.511.1", false},
        {"2.7.511.0", "2.7.511", false},   {"2.7", "2.7", false},
        {"2.7.1.0.5", "2.8.1.0.5", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreVersionsCompatible(c.first, c.second), c.compatible)
            << c.first << " vs " << c.second;
}
