// The session key's rules: its check value, what a key may hold, and when the
// key dialog's OK is available.
#include "control/dialogs/SessionKeyRules.h"

#include <gtest/gtest.h>

namespace {

using namespace vsm::dialogs;

TEST(SessionKeyRules, CheckValueOfKeyAndSession) {
    // The exact text is pinned, so any change to how the value is computed shows up here. The two
    // comparisons below show that the session number and the case of the letters both count.
    EXPECT_EQ(KeyCheckValue("abcdefgh", 12), "9CBE33369864344C64972F5F0AFA7439");
    EXPECT_NE(KeyCheckValue("abcdefgh", 13), KeyCheckValue("abcdefgh", 12));
    EXPECT_NE(KeyCheckValue("abcdefgH", 12), KeyCheckValue("abcdefgh", 12));
}

TEST(SessionKeyRules, KeyTexts) {
    struct Case {
        std::string key;
        KeyProblem problem;
    };
    // Both limits are inclusive: 8 and 32 characters pass, 7 and 33 do not. A blank is allowed,
    // but a tab or a hyphen is not.
    const Case cases[] = {
        {"abcdefg", KeyProblem::Length},
        {"abcdefgh", KeyProblem::None},
        {std::string(32, 'k'), KeyProblem::None},
        {std::string(33, 'k'), KeyProblem::Length},
        {"with spaces 42", KeyProblem::None},
        {"hyphen-ated", KeyProblem::Characters},
        {"tab\tinside", KeyProblem::Characters},
        // Length goes first.
        {"a-b", KeyProblem::Length},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckKeyText(c.key), c.problem) << '"' << c.key << '"';
    EXPECT_EQ(KeyProblemText(KeyProblem::Length),
              "Please enter a key between 8 and 32 characters.");
    EXPECT_EQ(KeyProblemText(KeyProblem::Characters),
              "Keys must be composed of alpha numeric characters.");
}

TEST(SessionKeyRules, OkAvailability) {
    struct Case {
        bool newKey;
        size_t key, retyped;
        bool hidden;
        bool enabled;
    };
    // A new key needs at least 8 characters and a second entry of equal length. A length of 40
    // still enables OK, as the upper limit is left to CheckKeyText. An existing key needs only one
    // character, and while it is hidden the second length is ignored.
    const Case cases[] = {
        {true, 7, 7, false, false},  {true, 8, 8, false, true},  {true, 8, 7, false, false},
        {true, 40, 40, false, true}, {false, 0, 0, true, false}, {false, 1, 0, true, true},
        {false, 5, 4, false, false}, {false, 5, 5, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyOkEnabled(c.newKey, c.key, c.retyped, c.hidden), c.enabled)
            << c.newKey << " " << c.key << " " << c.retyped << " " << c.hidden;
}

} // namespace
