/*
 * Pins down which texts CRecipientScanner accepts as recipient lists and what it reports about
 * them. A scanner is built over a text, a length, an optional map and a limit; Run returns the
 * number of distinct addresses and fills the map, and Merged, read after Run, tells how many
 * repeats were folded away. Acceptance is all or nothing: one bad word makes the whole text count
 * 0. The limit bounds what the map collects, not what is counted.
 */
#include "delivery/state/RecipientScanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Passes the text's size rather than -1, so a NUL inside the text reaches the scanner as a
// character to judge instead of ending the scan. Without a map the scanner only counts.
int32_t Count(const std::string& text, DeliveryRecipientMap* map = nullptr, int32_t limit = 100) {
    CRecipientScanner scanner(text.data(), static_cast<int32_t>(text.size()), map, limit);
    return scanner.Run();
}

} // namespace

TEST(RecipientScanner, CountsWellFormedAddressesAndRefusesTheRest) {
    struct Case {
        std::string text;
        int32_t count;
    };
    const Case cases[] = {
        {"", 0},
        {",;", 0},
        {" \t\r\n,;  ", 0},
        {"a@b.c", 1},
        {"a@b.c.d", 1},
        {" ,a@b.c; x-y_z+1@mail.example.org\n", 2},
        {"a@b.c,d@e.f;g@h.i j@k.l", 4},
        {"a..b@c.d", 1}, // dots in a row in the local part
        {"a.@c.d", 1},
        {"a@b", 0},    // one domain label
        {"a@b.", 0},   // domain ends in a dot
        {"a@b..c", 0}, // two dots in the domain
        {".a@b.c", 0}, // local part begins with a dot
        {"a@.b.c", 0},
        {"a@@b.c", 0},
        {"@b.c", 0},
        {"a", 0},
        {"\"a\"@b.c", 0}, // quoted local part
        {"<a@b.c>", 0},   // angle brackets
        {"N <a@b.c>", 0}, // display name
        {"a @b.c", 0},    // blank inside an address
        {"a@ b.c", 0},
        {"a@b.c x", 0}, // a word that is no address spoils the text
        {"a@b.c,a@b", 0},
        {"a(b)@c.d", 0},
        {"a@b.c\x01", 0},
        {"\xC3\xA9@b.c", 0}, // non-ASCII
        {"a@b.c\xC3\xA9", 0},
        {"a@b.c\x7F", 0},
        {std::string("a@b.c\0d@e.f", 11), 0}, // a NUL inside the given length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The map starts with a stale entry. Its size must equal the count afterwards, so a run
        // has to drop old entries, even when it refuses the text and leaves the map empty.
        DeliveryRecipientMap map{{"left@over.x", "key"}};
        EXPECT_EQ(Count(c.text, &map), c.count);
        EXPECT_EQ(map.size(), static_cast<size_t>(c.count));
        EXPECT_EQ(Count(c.text), c.count);
    }
}

TEST(RecipientScanner, CollectsUpToTheLimitInTheMapButCountsAll) {
    DeliveryRecipientMap map;

    EXPECT_EQ(Count("c@x.y, b@x.y, a@x.y", &map, 2), 3);
    EXPECT_EQ(map, (DeliveryRecipientMap{{"b@x.y", ""}, {"c@x.y", ""}}));

    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "user" + std::to_string(i) + "@example.org;";
    EXPECT_EQ(Count(many, &map, 100), 200);
    EXPECT_EQ(map.size(), 100u);
}

TEST(RecipientScanner, AnAddressRepeatedInAnyCaseIsOneRecipientUnderItsFirstSpelling) {
    struct Case {
        std::string text;
        int32_t limit;
        int32_t count;
        int32_t merged;
        DeliveryRecipientMap map;
    };
    std::string flood;
    for (int i = 0; i < 99; ++i)
        flood += "bob@example.org, ";
    // In each case count plus merged equals the addresses written. The flood case writes 99 + 2 =
    // 101, which gives 3 distinct and 98 merged; carol is the 100th address written, yet both she
    // and dave fit under the limit of 99.
    const Case cases[] = {
        {"a@b.c,a@b.c", 100, 1, 1, {{"a@b.c", ""}}},
        {"z@b.c a@b.c z@b.c", 100, 2, 1, {{"a@b.c", ""}, {"z@b.c", ""}}},
        {"bob@example.org BOB@EXAMPLE.ORG Bob@Example.Org", 100, 1, 2, {{"bob@example.org", ""}}},
        {"Bob@Example.Org bob@example.org", 100, 1, 1, {{"Bob@Example.Org", ""}}},
        // Repeats take no place below the limit.
        {flood + "carol@example.org dave@example.org",
         99,
         3,
         98,
         {{"bob@example.org", ""}, {"carol@example.org", ""}, {"dave@example.org", ""}}},
        {"a@x.y A@X.Y b@x.y c@x.y", 2, 3, 1, {{"a@x.y", ""}, {"b@x.y", ""}}},
        // Only letters fold: other characters still tell addresses apart.
        {"a.b@x.y ab@x.y a_b@x.y", 100, 3, 0, {{"a.b@x.y", ""}, {"a_b@x.y", ""}, {"ab@x.y", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DeliveryRecipientMap map;
        CRecipientScanner scanner(c.text.data(), static_cast<int32_t>(c.text.size()), &map,
                                  c.limit);
        EXPECT_EQ(scanner.Run(), c.count);
        EXPECT_EQ(scanner.Merged(), c.merged);
        EXPECT_EQ(map, c.map);
        // With no map to look in, the scanner still has to recognise repeats by itself.
        CRecipientScanner counting(c.text.data(), static_cast<int32_t>(c.text.size()), nullptr,
                                   c.limit);
        EXPECT_EQ(counting.Run(), c.count) << "counting alone merges the same";
    }
    // A malformed text merges nothing.
    CRecipientScanner spoilt("a@b.c A@B.C x", -1, nullptr, 100);
    EXPECT_EQ(spoilt.Run(), 0);
    // The first two words alone would merge once; the final x refuses the text and takes that
    // merge back.
    EXPECT_EQ(spoilt.Merged(), 0);
}

TEST(RecipientScanner, ALengthOfMinusOneReadsToTheEndOfTheText) {
    const char* text = "a@b.c d@e.f";
    CRecipientScanner whole(text, -1, nullptr, 100);
    EXPECT_EQ(whole.Run(), 2);
    CRecipientScanner part(text, 3, nullptr, 100); // "a@b"
    EXPECT_EQ(part.Run(), 0);
}

TEST(RecipientScanner, TheThirteenSpecials) {
    int specials = 0;
    // The cast covers every byte value, including those that are negative where char is signed. A
    // total of 13 together with the thirteen named below leaves room for no other special.
    for (int c = 0; c < 256; ++c)
        specials += IsRfc822Special(static_cast<char>(c));
    EXPECT_EQ(specials, 13);
    for (char c : std::string("()<>@,;:\\\".[]"))
        EXPECT_TRUE(IsRfc822Special(c)) << c;
}
