/*
 * Loads built plug-in libraries from temporary folders and checks which ones the list takes, in
 * what order, how it picks and stores the default of each class, and whose files it refuses. Most
 * tests fill a folder, load it into a fresh list and then query that list. The defaults live in
 * the preferences, which outlast a single test, so the fixture clears them first. The tests on
 * file rights tell a refused library by its id not being found, and skip what the current user has
 * no right to set up.
 */
#include "rendering/RndrCodes.h"
#include "rendering/RndrPlugInList.h"
#include "tests/rendering/PlugInFolder.h"

#include "foundation/DataKinds.h"
#include "foundation/Preferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <iostream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The id of FakeFirst, and of FakeSameId too, which the test of duplicates relies on.
const CId kFakeId(1, 2, 3, 4);

class PlugInListTest : public ::testing::Test {
protected:
    // A default stored by an earlier test would be taken for the user's choice and change which
    // plug-in is picked.
    void SetUp() override {
        for (const char* key :
             {"Default Standard Plugin", "Default Preview Plugin", "Default No Loss Plugin"})
            GetPreferences()->DeleteValue("Rendering2", key);
    }
    // Gives "unset" for a missing key, which keeps it apart from a stored null id.
    static std::string Stored(const char* key) {
        return GetPreferences()->GetString("Rendering2", key, "unset");
    }
};

TEST_F(PlugInListTest, OnlyTheCodecGivesTheBuiltInDefaults) {
    PlugInFolder folder;
    folder.Add(PLUGIN_QuibCodec, "libQuibCodec.so");
    CRndrPlugInList list;
    list.LoadPlugIns({folder.Path()});
    ASSERT_EQ(list.GetCount(), 1u);

    PlugInDescriptor standard{CVesmarId::NoId(), "", "", ""};
    // With nothing stored, the built-in default of the class is looked up, filled in and also
    // written to the preferences.
    EXPECT_EQ(list.GetDefaultPlugIn(&standard, ASSET_STANDARD_REND_CLASS), 0);
    EXPECT_EQ(CId(standard.id).ToString(), "{0000029a-0000-029a-0000-029a0000029a}");
    EXPECT_EQ(standard.name, "QuibCodec");
    EXPECT_EQ(Stored("Default Standard Plugin"), "{0000029a-0000-029a-0000-029a0000029a}");

    PlugInDescriptor untouched{CVesmarId::NoId(), "kept", "", ""};
    // The built-in preview plug-in is not loaded here: its id is stored all the same, but the
    // descriptor stays untouched.
    EXPECT_EQ(list.GetDefaultPlugIn(&untouched, ASSET_PREVIEW_REND_CLASS), RNDR_S_NO_DEFAULT);
    EXPECT_EQ(Stored("Default Preview Plugin"), RNDR_DEFAULT_PREVIEW_PLUGIN_ID.ToString());
    EXPECT_EQ(CId(Stored("Default Preview Plugin").c_str()),
              CId(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492E));
    EXPECT_EQ(list.GetDefaultPlugIn(&untouched, ASSET_NO_LOSS_REND_CLASS), RNDR_S_NO_DEFAULT);
    // This class has no built-in default, so the null id is what gets stored.
    EXPECT_EQ(Stored("Default No Loss Plugin"), CId::NoId().ToString());
    EXPECT_EQ(untouched.name, "kept");

    EXPECT_EQ(list.GetDefaultPlugIn(&untouched, 1), RNDR_E_BAD_CLASS);
    EXPECT_EQ(list.SetDefaultPlugIn(kFakeId, 5), RNDR_E_BAD_CLASS);

    // Class 4 is served by nobody.
    std::vector<PlugInDescriptor> found;
    const int32_t noLoss = ASSET_NO_LOSS_REND_CLASS;
    // The filters are passed by pointer, null meaning no filter. Finding nothing is still a
    // success.
    EXPECT_EQ(list.EnumeratePlugIns(&found, &noLoss, nullptr), 0);
    EXPECT_TRUE(found.empty());
}

TEST_F(PlugInListTest, ObsoleteOrForeignDefaults) {
    PlugInFolder folder;
    folder.Add(PLUGIN_QuibCodec, "a.so");
    folder.Add(PLUGIN_FakeFirst, "b.so");
    CRndrPlugInList list;
    list.LoadPlugIns({folder.Path()});

    PlugInDescriptor chosen{CVesmarId::NoId(), "", "", ""};
    GetPreferences()->SetString("Rendering2", "Default Standard Plugin",
                                RNDR_OBSOLETE_PLUGIN_ID_2.ToString());
    // An obsolete id counts as no choice: the built-in default takes its place, in the result and
    // in the preferences.
    EXPECT_EQ(list.GetDefaultPlugIn(&chosen, ASSET_STANDARD_REND_CLASS), 0);
    EXPECT_EQ(chosen.name, "QuibCodec");
    EXPECT_EQ(Stored("Default Standard Plugin"), RNDR_DEFAULT_STANDARD_PLUGIN_ID.ToString());

    ASSERT_EQ(list.SetDefaultPlugIn(kFakeId, ASSET_STANDARD_REND_CLASS), 0);
    EXPECT_EQ(list.GetDefaultPlugIn(&chosen, ASSET_STANDARD_REND_CLASS), 0);
    EXPECT_EQ(chosen.name, "FakeFirst");

    GetPreferences()->SetString("Rendering2", "Default Standard Plugin", "not an id");
    // Text that is no id gives no default at all, unlike a missing or obsolete id, which falls
    // back to the built-in one.
    EXPECT_EQ(list.GetDefaultPlugIn(&chosen, ASSET_STANDARD_REND_CLASS), RNDR_S_NO_DEFAULT);
}

TEST_F(PlugInListTest, LoadOrderIncompleteModulesAndDuplicates) {
    PlugInFolder first, second;
    // Added out of order, so that only sorting by name can put a.so first.
    first.Add(PLUGIN_FakeSameId, "b.so");
    first.Add(PLUGIN_FakeFirst, "a.so");
    first.Add(PLUGIN_FakeNoRendering, "c.so");
    // A loadable library under a name without .so: were it taken, FakeFirst would be listed twice
    // below.
    first.Add(PLUGIN_FakeFirst, "notes.txt");
    second.Add(PLUGIN_FakePreview, "a.so");
    CRndrPlugInList list;
    list.LoadPlugIns({first.Path(), second.Path(), "/nonexistent/folder"});

    // Folders in order, names sorted within each; no DoRendering, not listed.
    std::vector<PlugInDescriptor> all;
    list.EnumeratePlugIns(&all, nullptr, nullptr);
    std::vector<std::string> names;
    for (const PlugInDescriptor& d : all)
        names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FakeFirst", "FakeSameId", "FakePreview"}));

    // The same id twice: the first loaded is found.
    CRndrPlugIn* found = list.FindPlugIn(kFakeId);
    ASSERT_NE(found, nullptr);
    // Both libraries in this folder have the id, so the path tells which one was found. It is the
    // path of the link, not of the library it points to.
    EXPECT_EQ(found->GetPath(), first.Path() + "/a.so");
    EXPECT_EQ(list.FindPlugIn(CId(5, 6, 7, 8)), nullptr);

    std::vector<PlugInDescriptor> preview;
    const int32_t previewClass = ASSET_PREVIEW_REND_CLASS;
    const CId audio = DATAKIND_VESMAR_AUDIO;
    list.EnumeratePlugIns(&preview, &previewClass, &audio);
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_EQ(preview[0].name, "FakePreview");
    const CId other(7, 7, 7, 7);
    // Emptied so that the check below speaks for this call alone.
    preview.clear();
    list.EnumeratePlugIns(&preview, &previewClass, &other);
    EXPECT_TRUE(preview.empty());

    EXPECT_EQ(list.SetDefaultRenderParameters(kFakeId, 2), 0x34);
    EXPECT_EQ(list.SetDefaultRenderParameters(CId(5, 6, 7, 8), 2), 3);
}

TEST_F(PlugInListTest, WorldWritableFolderIsSkipped) {
    PlugInFolder open, kept;
    open.Add(PLUGIN_FakeFirst, "a.so");
    kept.Add(PLUGIN_FakePreview, "a.so");
    ASSERT_EQ(chmod(open.Path().c_str(), 0777), 0);
    CRndrPlugInList list;
    // The refused folder comes first, which shows that loading goes on to the next one.
    list.LoadPlugIns({open.Path(), kept.Path()});
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.FindPlugIn(kFakeId), nullptr);
    chmod(open.Path().c_str(), 0700);
}

// The primary group of another user, whom a group-writable file lets in.
std::optional<gid_t> GroupOfAnotherUser() {
    std::optional<gid_t> found;
    // Starts the walk at the first entry, wherever an earlier one stopped.
    setpwent();
    while (const passwd* user = getpwent()) {
        // A user who shares our own primary group is passed over: that group would not make the
        // file any more foreign.
        if (user->pw_uid != geteuid() && user->pw_gid != getegid()) {
            found = user->pw_gid;
            break;
        }
    }
    endpwent();
    return found;
}

// Nobody else is in the user's primary group.
bool AloneInMyGroup() {
    const group* mine = getgrgid(getegid());
    if (!mine)
        return false;
    const passwd* me = getpwuid(geteuid());
    // Membership is recorded in two places: this list names the extra members, while those who
    // have the group as their primary one appear only in the user database, walked below. This
    // loop must come first, as getpwent may overwrite the entry that me points to.
    for (char** member = mine->gr_mem; *member; ++member) {
        if (!me || std::string(*member) != me->pw_name)
            return false;
    }
    bool alone = true;
    setpwent();
    while (const passwd* user = getpwent())
        alone = alone && (user->pw_gid != getegid() || user->pw_uid == geteuid());
    endpwent();
    return alone;
}

// A library, or the folder it lies in, that someone besides the user (or
// root) may change is not loaded; the user's own private group may write.
TEST_F(PlugInListTest, LibrariesOthersMayChangeAreSkipped) {
    const std::optional<gid_t> shared = GroupOfAnotherUser();
    // The mode goes to the folder or to the library, as onFolder says. Mode 0664 appears twice:
    // refused with another user's group, accepted with the user's own group when nobody else is in
    // it.
    struct Case {
        const char* name;
        bool onFolder;
        mode_t mode;
        bool sharedGroup;
        bool loaded;
        bool needsPrivateGroup = false;
    } cases[] = {
        {"the library is writable by anyone", false, 0666, false, false},
        {"the library is writable by a shared group", false, 0664, true, false},
        {"the library is writable by the user's group", false, 0664, false, true, true},
        {"the folder is writable by a shared group", true, 0775, true, false},
        {"nobody else may write", false, 0755, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlugInFolder folder;
        const std::string library = folder.Path() + "/a.so";
        // A copy rather than a link, since chmod and chown follow links and would change the built
        // plug-in itself.
        std::filesystem::copy_file(PLUGIN_FakeFirst, library);
        const std::string changed = c.onFolder ? folder.Path() : library;
        // The group is read only when one was found. Giving a file to a group one is not in takes
        // privileges, so a failure skips this case and the others still run.
        if (c.sharedGroup && (!shared || chown(changed.c_str(), geteuid(), *shared) != 0)) {
            std::cout << "skipped: " << c.name << " (cannot give the file to another group)\n";
            continue;
        }
        if (c.needsPrivateGroup && !AloneInMyGroup()) {
            std::cout << "skipped: " << c.name << " (the user's group is shared)\n";
            continue;
        }
        // Set by chmod because the umask would take bits away from a mode given at creation.
        ASSERT_EQ(chmod(changed.c_str(), c.mode), 0);
        CRndrPlugInList list;
        list.LoadPlugIns({folder.Path()});
        EXPECT_EQ(list.FindPlugIn(kFakeId) != nullptr, c.loaded);
        chmod(folder.Path().c_str(), 0700);
    }
}

TEST_F(PlugInListTest, ALibraryOfAnotherUserIsSkipped) {
    PlugInFolder folder;
    const std::string copy = folder.Path() + "/theirs.so";
    std::filesystem::copy_file(PLUGIN_FakeFirst, copy);
    constexpr uid_t kSomeoneElse = 4242;
    // The chown is both the attempt and the test for the right to do it. A user who has this very
    // id would still own the file, so that is ruled out first.
    if (geteuid() == kSomeoneElse || chown(copy.c_str(), kSomeoneElse, kSomeoneElse) != 0)
        GTEST_SKIP() << "cannot give the file to another user";
    // Sorts after theirs.so, so the count of 1 shows that a refused library does not end the
    // loading of its folder.
    folder.Add(PLUGIN_FakePreview, "yours.so");
    CRndrPlugInList list;
    list.LoadPlugIns({folder.Path()});
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.FindPlugIn(kFakeId), nullptr);
}

TEST_F(PlugInListTest, SelectRenderParametersNeedsAListedPlugIn) {
    PlugInFolder folder;
    folder.Add(PLUGIN_FakeFirst, "a.so");
    CRndrPlugInList list;
    list.LoadPlugIns({folder.Path()});

    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    // No listed plug-in has this id. Below, only the id is changed, so it alone decides between
    // failure and success.
    StRndrSelectRequest request{CId(9, 8, 7, 6), &format, DataLocator(), 1, 2};
    EXPECT_EQ(list.SelectRenderParameters(&params, request), VSM_E_PLUGIN_NOT_FOUND);
    EXPECT_EQ(params, nullptr);

    request.plugInId = kFakeId;
    ASSERT_EQ(list.SelectRenderParameters(&params, request), 0);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(CId(params->kind), kFakeId);
    EXPECT_EQ(params->length, 72u);
    ASSERT_NE(format, nullptr);
    // Both results belong to the caller, and each is freed by the function for its kind.
    DeleteRenderParameters(params);
    CVsmMediaFormat* media = format;
    CVsmMediaFormat::Delete(media);
}

} // namespace
