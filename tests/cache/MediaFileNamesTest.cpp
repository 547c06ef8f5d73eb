// Names of media files in the cache and in named folders: the examples, the
// numbered variants when a name is taken, and names from outside that must
// stay in their folder.
#include "tests/cache/CacheTestSupport.h"

#include <cstdio>
#include <fstream>
#include <sys/stat.h>

using vsm::test::CacheFixture;

namespace {

constexpr RendClassType kSource = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kStandard = ASSET_STANDARD_REND_CLASS;
constexpr RendClassType kPreview = ASSET_PREVIEW_REND_CLASS;

std::string FolderOf(const CVsmFileLocator& locator) {
    const std::string path = locator.GetPath();
    return path.substr(0, path.rfind('/'));
}

std::string NameOf(const CVsmFileLocator& locator) {
    const std::string path = locator.GetPath();
    return path.substr(path.rfind('/') + 1);
}

class MediaFileNames : public CacheFixture {
protected:
    // Occupies the path the way a media file would.
    static void Occupy(const CVsmFileLocator& locator) {
        // The stream fails silently when the folder is missing. The name would then stay free and
        // the next try would return it again.
        std::ofstream(locator.GetPath()).put('x');
    }
};

// The name is the last path component only. The named-folder test ignores the download field,
// because MakeMediaPathIn takes no such argument.
struct NameCase {
    const char* source;
    RendClassType renderClass;
    RendStateType state;
    bool download;
    const char* name;
};

} // namespace

TEST_F(MediaFileNames, TheExamplesAndNamesWithoutDot) {
    UseOlderLayout();
    // State 1 puts the class mark after the whole name, state 2 puts it before the first dot's
    // extension: my.take.wav becomes my.take.wav.RT or my.RT.take.wav. A name without a dot counts
    // as having an empty extension, hence take..RT and take.RT. with its closing dot. The long
    // name keeps 24 characters before the dot, so that 24 + 3 for .RT + 4 for .wav is 31.
    const NameCase cases[] = {
        {"take.wav", kStandard, 1, false, "take.wav.RT"},
        {"take.wav", kStandard, 2, false, "take.RT.wav"},
        {"take.wav", kSource, 2, true, "take.wav"},
        {"take.wav", kPreview, 1, true, "take.wav.RP"},
        {"my.take.wav", kStandard, 2, false, "my.RT.take.wav"},
        {"my.take.wav", kStandard, 1, false, "my.take.wav.RT"},
        {"Guitar Overdub Take Twelve.wav", kStandard, 2, false, "Guitar Overdub Take Twel.RT.wav"},
        {"take", kStandard, 1, false, "take..RT"},
        {"take", kStandard, 2, false, "take.RT."},
        {"take.wav", ASSET_NO_LOSS_REND_CLASS, 1, false, "take.wav.RL"},
    };
    for (const auto& c : cases) {
        const CVsmFileLocator path =
            CCacheServices::MakeMediaPath(c.source, c.renderClass, c.state, c.download);
        EXPECT_EQ(NameOf(path), c.name) << c.source << " " << c.renderClass << " " << c.state;
        // In the older layout the state alone picks the folder; the download rows land in the same
        // two folders as the others.
        EXPECT_EQ(FolderOf(path), Root() + (c.state == 2 ? "/Cache/Media" : "/Cache/Compressed"));
    }
}

TEST_F(MediaFileNames, NumberedVariantsWhenANameIsTaken) {
    UseOlderLayout();
    // Downloads into the cache name source media; the other classes here are
    // local renderings.
    const struct {
        const char* source;
        RendClassType renderClass;
        RendStateType state;
        bool download;
        // A number adds two characters, and what then exceeds 31 has to come off elsewhere. The
        // abcde name has 30 characters, .1 makes 32, so one comes off and abcde becomes abcd. The
        // compressed Guitar name already has 31, so Twel loses two letters and becomes Tw.
        std::vector<const char*> names; // the first free one after each occupied one
    } cases[] = {
        {"take.wav", kStandard, 1, false, {"take.wav.RT", "take.1.wav.RT", "take.2.wav.RT"}},
        {"take.wav", kSource, 2, true, {"take.wav", "take.1.wav"}},
        {"my.take.wav", kSource, 2, true, {"my.take.wav", "my.1.take.wav"}},
        {"Guitar Overdub Take Twelve.wav",
         kStandard,
         2,
         false,
         {"Guitar Overdub Take Twel.RT.wav", "Guitar Overdub Take Tw.RT.1.wav"}},
        // A compressed name that grows past 31 characters is cut from its end.
        {"Guitar Overdub Take Twelve.wav",
         kStandard,
         1,
         false,
         {"Guitar Overdub Take Twel.wav.RT", "Guitar Overdub Take Tw.1.wav.RT",
          "Guitar Overdub Take Tw.2.wav.RT"}},
        // A source name's excess comes off the part before its first dot ...
        {"abcde.bbbbbbbbbbbbbbbbbbbb.wav",
         kSource,
         2,
         true,
         {"abcde.bbbbbbbbbbbbbbbbbbbb.wav", "abcd.1.bbbbbbbbbbbbbbbbbbbb.wav"}},
        // ... which keeps one character when the excess is larger; the rest
        // comes off the end of the name.
        {"a.bbbbbbbbbbbbbbbbbbbbbbbbb.wav",
         kSource,
         2,
         true,
         {"a.bbbbbbbbbbbbbbbbbbbbbbbbb.wav", "a.1.bbbbbbbbbbbbbbbbbbbbbbb.wav"}},
        // A decompressed extension without a second dot takes the number at the
        // end of the name.
        {"other.wav", 7, 2, false, {"other.wav", "other.1.wav"}},
    };
    for (const auto& c : cases) {
        // Each try repeats the same call; only the file left by the previous try changes the
        // answer. The files stay for later rows, so a new row must not share both name and folder
        // with an earlier one.
        for (size_t i = 0; i < c.names.size(); ++i) {
            const CVsmFileLocator path =
                CCacheServices::MakeMediaPath(c.source, c.renderClass, c.state, c.download);
            EXPECT_EQ(NameOf(path), c.names[i]) << c.source << " try " << i;
            EXPECT_LE(NameOf(path).size(), 31u);
            Occupy(path);
        }
    }
}

// Another user's source may be named like one of the cache's temporaries;
// the media made of it must not look like one, or the clean-ups of a folder
// it lies in take it for one and remove it.
TEST_F(MediaFileNames, FinishedMediaNamedLikeATemporarySurvivesTheCleanUps) {
    const std::string named = m_folder.file("named");
    ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
    const CVsmFileLocator namedFolder(named.c_str());
    const struct {
        const char* source;
        RendClassType renderClass;
        RendStateType state;
        bool download;
        bool inNamedFolder;
    } cases[] = {
        {".media-take.part", kSource, 2, true, false},
        {".vsm-a1b2c3.part", kSource, 2, true, false},
        {".media-take.part", kStandard, 1, false, false},
        {".media-take.part", 7, 2, false, false},
        {".media-take.part", kSource, 2, false, true},
        {".media-take.part", kStandard, 2, false, true},
        {"/elsewhere/.media-take.part", kSource, 2, true, false},
    };
    for (const bool newer : {false, true}) {
        if (newer)
            UseNewerLayout();
        else
            UseOlderLayout();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.source) + " class " + std::to_string(c.renderClass) +
                         " state " + std::to_string(c.state) + (newer ? " newer" : " older"));
            const CVsmFileLocator path =
                c.inNamedFolder
                    ? CCacheServices::MakeMediaPathIn(c.source, namedFolder, c.renderClass, c.state)
                    : CCacheServices::MakeMediaPath(c.source, c.renderClass, c.state, c.download);
            ASSERT_FALSE(path.IsEmpty());
            // The output stream makes no folders. Without this step the file might never be
            // written, and the check below would fail for a reason that has nothing to do with the
            // clean-ups.
            ASSERT_EQ(CCacheServices::CreateCacheFoldersFor(path.GetPath()), 0);
            std::ofstream(path.GetPath(), std::ios::binary) << "finished media";
            // The clean-ups run over the media's own folder, the root and the named folder in
            // every case, whichever of them holds the file.
            CCacheServices::RemoveOutputTemporariesIn(FolderOf(path));
            CCacheServices::RemoveUnfinishedFiles(Root());
            CCacheServices::RemoveUnfinishedFiles(named);
            EXPECT_TRUE(CCacheServices::PathExists(path.GetPath())) << NameOf(path);
            // Frees the name again. The first and last cases reduce to the same source name, and a
            // leftover file would give the later one a numbered variant instead of the name under
            // test.
            std::remove(path.GetPath());
        }
    }
}

TEST_F(MediaFileNames, AfterEveryNumberIsTakenTheLastCandidateComesBack) {
    UseOlderLayout();
    const std::string folder = Root() + "/Cache/Compressed/";
    std::ofstream(folder + "x.wav.RT").put('x');
    for (int k = 1; k <= 999; ++k)
        std::ofstream(folder + "x." + std::to_string(k) + ".wav.RT").put('x');
    // The plain name and the 999 numbered ones are now occupied, and the path returned is one of
    // them. A caller therefore cannot take a returned path as proof that the name is free.
    EXPECT_EQ(NameOf(CCacheServices::MakeMediaPath("x.wav", kStandard, 1, false)), "x.999.wav.RT");
}

TEST_F(MediaFileNames, TheNewerLayoutSortsByOriginStateAndClass) {
    UseNewerLayout();
    // Downloads go straight into a folder for their class, while local renderings are split by
    // state first and by class below that. Class 9 has no folder of its own and falls to Source.
    const struct {
        RendClassType renderClass;
        RendStateType state;
        bool download;
        const char* folder;
    } cases[] = {
        {kStandard, 1, true, "/Cache/Downloaded Media/Standard"},
        {kSource, 2, true, "/Cache/Downloaded Media/Source"},
        {kPreview, 1, false, "/Cache/Local Renderings/Compressed/Preview"},
        {ASSET_NO_LOSS_REND_CLASS, 2, false, "/Cache/Local Renderings/Decompressed/NoLoss"},
        {9, 2, false, "/Cache/Local Renderings/Decompressed/Source"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            FolderOf(CCacheServices::MakeMediaPath("take.wav", c.renderClass, c.state, c.download)),
            Root() + c.folder)
            << c.folder;
}

TEST_F(MediaFileNames, NamedFoldersSplitAtTheLastDotAndDoNotShortenNames) {
    // Clearing the root shows that named folders do not depend on it. It is also what makes the
    // last MakeMediaPath call return an empty path.
    CCacheServices::SetCacheRoot(CVsmFileLocator());
    const std::string longFolder = m_folder.file(std::string(180, 'f'));
    const CVsmFileLocator folder(longFolder.c_str());
    // Here the extension is what follows the last dot, so my.take.wav becomes my.take.RT.wav where
    // the cache gives my.RT.take.wav. The 30-character Guitar name stays whole. The source class
    // adds no mark, but a name without a dot still gains one.
    const NameCase cases[] = {
        {"my.take.wav", kStandard, 2, false, "my.take.RT.wav"},
        {"my.take.wav", kStandard, 1, false, "my.take.wav.RT"},
        {"Guitar Overdub Take Twelve.wav", kSource, 2, false, "Guitar Overdub Take Twelve.wav"},
        {"take", kSource, 2, false, "take."},
    };
    for (const auto& c : cases) {
        const CVsmFileLocator path =
            CCacheServices::MakeMediaPathIn(c.source, folder, c.renderClass, c.state);
        EXPECT_EQ(NameOf(path), c.name) << c.source;
        EXPECT_EQ(FolderOf(path), longFolder);
    }
    EXPECT_TRUE(
        CCacheServices::MakeMediaPathIn("take.wav", CVsmFileLocator(), kSource, 2).IsEmpty());
    EXPECT_TRUE(CCacheServices::MakeMediaPath("take.wav", kSource, 2, true).IsEmpty())
        << "no root, no path";
}

TEST_F(MediaFileNames, NamesFromOutsideStayInTheirFolder) {
    UseOlderLayout();
    const CVsmFileLocator named(m_folder.path().c_str());
    // Only what follows the last slash or backslash is used, and control characters and those
    // invalid in file names are dropped from it. When that leaves nothing, or just two dots, the
    // name becomes media. The 300 letters are cut to 24, so that 24 + 4 for .wav + 3 for .RT is
    // 31, and the same name is expected in a named folder.
    const struct {
        std::string source;
        const char* name; // in the cache, standard class, compressed
    } cases[] = {
        {"../../.bashrc", ".bashrc.RT"},
        {"/etc/x", "x..RT"},
        {"a\\b.wav", "b.wav.RT"},
        {"..", "media..RT"},
        {"", "media..RT"},
        {"dir/", "media..RT"},
        {"ta\x01ke\n:*?\"<>|.wav", "take.wav.RT"},
        {std::string(300, 'x') + ".wav", "xxxxxxxxxxxxxxxxxxxxxxxx.wav.RT"},
    };
    for (const auto& c : cases) {
        const CVsmFileLocator cached = CCacheServices::MakeMediaPath(c.source, kStandard, 1, false);
        EXPECT_EQ(FolderOf(cached), Root() + "/Cache/Compressed") << c.source;
        EXPECT_EQ(NameOf(cached), c.name) << c.source;
        const CVsmFileLocator inFolder =
            CCacheServices::MakeMediaPathIn(c.source, named, kStandard, 1);
        EXPECT_EQ(FolderOf(inFolder), m_folder.path()) << c.source;
        EXPECT_EQ(NameOf(inFolder), c.name) << c.source;
    }
}

TEST(SourceFileNames, TheNineCharactersAreInvalid) {
    for (const char c : std::string("\\/:*?\"<>|"))
        EXPECT_FALSE(CCacheServices::IsValidFileName(std::string("a") + c + "b")) << c;
    EXPECT_TRUE(CCacheServices::IsValidFileName("Take 1 (final).wav"));
    // An empty name holds none of the nine characters and passes, so a caller that needs a name
    // must test for emptiness itself.
    EXPECT_TRUE(CCacheServices::IsValidFileName(""));
}
