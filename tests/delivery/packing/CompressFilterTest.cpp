/*
 * Checks the list of file extensions that are to be left uncompressed: how it is read from text,
 * how a path is matched against it, and how installing it from dcf.txt changes what
 * CDeliveryObject::ShouldCompress answers.
 */
#include "delivery/packing/CompressFilter.h"

#include "delivery/packing/DeliveryObject.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

CompressFilterTypes Read(const std::string& text) {
    std::istringstream in(text);
    return ReadCompressFilter(in);
}

TEST(CompressFilterTest, ReadsExtensionsUpToTheFirstWordWithoutDot) {
    // Four words give three entries, as .WAV and .wav are the same extension.
    EXPECT_EQ(Read(".WAV\n.wav .mp3\t.Zip").size(), 3u);
    EXPECT_EQ(Read("  .aif   .mp3 notes .zip").size(), 2u);
    EXPECT_TRUE(Read("wav .mp3").empty());
    EXPECT_TRUE(Read("").empty());
}

TEST(CompressFilterTest, MatchesTheWholeLastExtensionInAnyCase) {
    const CompressFilterTypes types = Read(".wav .mp3");
    const struct {
        const char* path;
        bool compress;
    } cases[] = {
        {"/a/x.wav", false},     {"/a/X.WAV", false},
        {"/a/b.c/x.Mp3", false}, {"/a/x.wave", true},
        {"/a/x.wav.gz", true},   {"/a/song.v2/readme", true}, // the only dot is in a folder's name
        {"/a/noext", true},      {"/a/x.wav copy", false},    // cut at the first blank
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayCompress(types, c.path), c.compress) << c.path;
}

TEST(CompressFilterTest, InstallsFromTheFirstFolderHoldingTheFileAndOnlyWhenNotEmpty) {
    vsm::test::TempFolder empty, user, install;
    vsm::test::writeFile(user.file("dcf.txt"), ".wav");
    vsm::test::writeFile(install.file("dcf.txt"), ".mp3");
    // One entry shows that the folders' lists are not merged.
    EXPECT_EQ(InstallCompressFilter({empty.path(), user.path(), install.path()}).size(), 1u);
    vsm::test::writeFile(user.file("x.wav"), "data");
    vsm::test::writeFile(user.file("x.mp3"), "data");
    EXPECT_FALSE(CDeliveryObject::ShouldCompress(user.file("x.wav")));
    EXPECT_TRUE(CDeliveryObject::ShouldCompress(user.file("x.mp3")));

    // A first word without a dot makes the list empty. Installing that ends the effect of the
    // earlier .wav list, which would otherwise carry over into later tests, as the filter is
    // shared by all objects.
    vsm::test::writeFile(user.file("dcf.txt"), "wav");
    EXPECT_TRUE(InstallCompressFilter({user.path()}).empty());
    EXPECT_TRUE(CDeliveryObject::ShouldCompress(user.file("x.wav")));
}

} // namespace
