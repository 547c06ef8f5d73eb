/*
 * Checks how the delivery web addresses are chosen and built. The server's host picks the base
 * address, and the account and registration pages are appended to it. The registration address
 * also carries a short source code, read from the first line of RND.txt in the first folder that
 * has one, with DEF standing in whenever no valid code is found.
 */
#include "delivery/controller/DeliveryWebSite.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

namespace {

TEST(DeliveryWebSite, OnlyAHostBeginningWithLowerCaseQa1IsTheTestSite) {
    const struct {
        const char* host;
        const char* base;
    } cases[] = {
        {"qa1.vesmar.example", kDeliveryTestWebBase},
        {"qa1", kDeliveryTestWebBase},
        {"QA1.vesmar.example", kDeliveryWebBase},
        {"qa2.vesmar.example", kDeliveryWebBase},
        {"qa", kDeliveryWebBase},
        {"", kDeliveryWebBase},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeliveryWebBase(std::string(c.host)), c.base) << c.host;
    // The cast picks the overload that takes preferences; without any, the ordinary site is used.
    EXPECT_EQ(DeliveryWebBase(static_cast<CPreferences*>(nullptr)), kDeliveryWebBase);
    EXPECT_EQ(AccountPageUrl(kDeliveryTestWebBase), "https://qa1.vesmar.example/delivery/bill/");
    EXPECT_EQ(RegistrationPageUrl(kDeliveryWebBase, "AB"),
              "https://www.vesmar.example/delivery/AB/deliveryreg");
}

// The prefix must match exactly, in case and in blanks, and the code must fill the rest of the
// line: ABCD is refused, not shortened to ABC.
TEST(DeliveryWebSite, TheSourceCodeIsTwoOrThreeLettersOrDigitsAfterThePrefix) {
    const struct {
        const char* text;
        const char* code;
    } cases[] = {
        {"SC = AB\n", "AB"},
        {"SC = x9Z\r\nmore", "x9Z"},
        {"SC = ABC", "ABC"},
        {"SC = ABCD\n", "DEF"}, // four characters
        {"SC = A\n", "DEF"},
        {"SC = A/?\n", "DEF"}, // it goes into an address
        {"SC = \xc3\xa9X\n", "DEF"},
        {"SC=AB\n", "DEF"},
        {"sc = AB\n", "DEF"},
        {"\nSC = AB\n", "DEF"}, // only the first line counts
        {"", "DEF"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(ReadRegistrationSourceCode(in), c.code) << c.text;
    }
    // A first line longer than the limit is cut, not read on.
    std::istringstream longLine("SC = AB" + std::string(100, ' ') + "\n");
    EXPECT_EQ(ReadRegistrationSourceCode(longLine), "DEF");
}

TEST(DeliveryWebSite, TheFirstFolderHoldingTheFileGivesTheCode) {
    vsm::test::TempFolder empty, user, install;
    vsm::test::writeFile(user.file("RND.txt"), "SC = US\n");
    vsm::test::writeFile(install.file("RND.txt"), "SC = IN\n");
    // Folder order is precedence: the user's file hides the installed one.
    EXPECT_EQ(RegistrationSourceCode({empty.path(), user.path(), install.path()}), "US");
    EXPECT_EQ(RegistrationSourceCode({empty.path(), install.path()}), "IN");
    EXPECT_EQ(RegistrationSourceCode({empty.path()}), "DEF");
    EXPECT_EQ(RegistrationSourceCode({}), "DEF");
    // A pipe in its place is passed over, not opened (that waits for a writer).
    ASSERT_EQ(::mkfifo(empty.file("RND.txt").c_str(), 0600), 0);
    // This has to stay last, because the checks above rely on the first folder holding nothing.
    EXPECT_EQ(RegistrationSourceCode({empty.path(), install.path()}), "IN");
}

} // namespace
