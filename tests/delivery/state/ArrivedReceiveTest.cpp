#include "delivery/state/ArrivedReceive.h"

#include "delivery/packing/DownloadFolder.h"
#include "delivery/state/StateFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

constexpr char kArrivedKey[] = "abcdefghijklmnop-abcdefghijkl";
const std::string kSpool = "Song_01234567_spool.vxsf";
const std::string kWorkFiles[] = {kSpool, "Song_01234567_spool.vxss",
                                  "Song_01234567_spool.vxss.restored"};

class ArrivedReceiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DeleteStateFile());
        ForgetReceiveArrived();
        std::filesystem::create_directory(folder);
        vsm::test::writeFile(folder + "/take.wav", "received");
        for (const std::string& name : kWorkFiles)
            vsm::test::writeFile(folder + "/" + name, "work");
        ASSERT_TRUE(SaveReceiveState({kArrivedKey, folder}));
    }
    void TearDown() override {
        DeleteStateFile();
        ForgetReceiveArrived();
    }

    vsm::test::TempFolder root;
    const std::string folder = root.file("Song");
};

// A start that finds the marked record finishes the clean-up a stop left
// undone: the work files, the state file and the mark go, the received
// files stay.
TEST_F(ArrivedReceiveTest, TheMarkedRecordIsFoundAndItsCleanUpFinished) {
    EXPECT_FALSE(FindArrivedReceive());
    ASSERT_TRUE(MarkReceiveArrived(folder + "/" + kSpool));
    const std::optional<ArrivedReceive> arrived = FindArrivedReceive();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(arrived->state, (DeliveryReceiveState{kArrivedKey, folder}));
    EXPECT_EQ(arrived->spoolPath, folder + "/" + kSpool);
    std::filesystem::remove(folder + "/" + kSpool); // the stop came after the first removal
    FinishArrivedReceive(*arrived);
    for (const std::string& name : kWorkFiles)
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    EXPECT_EQ(vsm::test::readFile(folder + "/take.wav"), "received");
    EXPECT_FALSE(std::filesystem::exists(GetStateFilePath()));
    EXPECT_FALSE(FindArrivedReceive());
}

// The mark tells only of the record it was made for: a receive that saves
// its own record afterwards, or a send's, is no arrived one.
TEST_F(ArrivedReceiveTest, AMarkOfAnotherRecordTellsNothing) {
    ASSERT_TRUE(MarkReceiveArrived(folder + "/" + kSpool));
    ASSERT_TRUE(SaveReceiveState({kArrivedKey, folder + " 1"}));
    EXPECT_FALSE(FindArrivedReceive());
    ASSERT_TRUE(MarkReceiveArrived(folder + " 1/" + kSpool));
    ASSERT_TRUE(SaveSendState({}));
    EXPECT_FALSE(FindArrivedReceive());
    EXPECT_FALSE(MarkReceiveArrived(folder + "/" + kSpool)) << "a send arrives nowhere";
    // Gone once found stale: the record written back cannot revive it.
    ASSERT_TRUE(SaveReceiveState({kArrivedKey, folder + " 1"}));
    EXPECT_FALSE(FindArrivedReceive());
}

// One file sent alone took its folder's place: its work files, named by the
// spool in that folder, lie in the work folder beside it, which goes too.
TEST_F(ArrivedReceiveTest, ASingleFilesWorkFolderGoesEvenEmpty) {
    const std::string place = root.file("take.wav");
    const std::string aside = SingleFileWorkFolder(place);
    std::filesystem::create_directory(aside);
    vsm::test::writeFile(place, "received");
    ASSERT_TRUE(SaveReceiveState({kArrivedKey, place}));
    ASSERT_TRUE(MarkReceiveArrived(place + "/" + kSpool));
    const std::optional<ArrivedReceive> arrived = FindArrivedReceive();
    ASSERT_TRUE(arrived);
    FinishArrivedReceive(*arrived);
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(vsm::test::readFile(place), "received");
    EXPECT_FALSE(std::filesystem::exists(GetStateFilePath()));
}

} // namespace
