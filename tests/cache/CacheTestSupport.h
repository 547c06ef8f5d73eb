#pragma once

#include "cache/CacheServices.h"
#include "foundation/Id.h"
#include "foundation/Preferences.h"
#include "foundation/VsmFileLocator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace vsm::test {

inline bool IsFolderAt(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A cache root in a fresh folder, in the layout asked for; the process's root
// and layout are cleared again afterwards.
class CacheFixture : public ::testing::Test {
protected:
    void TearDown() override { CCacheServices::SetCacheRoot(CVsmFileLocator()); }

    // The root itself ("<temp>/cache", no trailing "/").
    std::string Root() const { return m_folder.file("cache"); }
    std::string RootSlash() const { return Root() + "/"; }

    void UseOlderLayout() {
        CVsmFileLocator unused;
        CCacheServices::SetCacheRoot(CVsmFileLocator());
        // No remembered folder: the restore only resets the layout.
        ASSERT_EQ(CCacheServices::RestoreProjectCacheFolder(CId(), 0, unused), 0);
        ASSERT_EQ(CCacheServices::SetProjectCacheDirectory(0, CVsmFileLocator(Root().c_str())), 0);
        ASSERT_FALSE(CCacheServices::IsNewLayout());
    }

    // The newer layout comes only from a "Project Cache" entry whose folder exists.
    void UseNewerLayout() {
        ::mkdir(Root().c_str(), 0700);
        const CId project;
        GetPreferences()->SetString("Project Cache", project.ToString(), Root());
        CCacheServices::SetCacheRoot(CVsmFileLocator());
        CVsmFileLocator folder;
        ASSERT_EQ(CCacheServices::RestoreProjectCacheFolder(project, 0, folder), 0);
        ASSERT_TRUE(CCacheServices::IsNewLayout());
        ASSERT_EQ(std::string(CCacheServices::GetCacheRoot().GetPath()), RootSlash());
    }

    TempFolder m_folder;
};

} // namespace vsm::test
