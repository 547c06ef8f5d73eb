/*
 * Exercises the one file that keeps a delivery's record, on a real file system under VESMAR_HOME.
 * Send and receive records share its path, so saving either replaces the other. CStateFileWriter
 * stages new bytes in a .part file in the same folder, and the old record stays readable until the
 * rename. A finished mark kept beside the record counts only for the send whose id the record
 * holds. Since the tests share these paths, they cannot run at the same time on one VESMAR_HOME.
 */
#include "delivery/state/StateFile.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat reports on a link itself instead of its target, and the mask drops the file type bits so
// that only permission bits are compared.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string StateFolder() {
    const std::string path = GetStateFilePath();
    return path.substr(0, path.rfind('/'));
}

class StateFileTest : public ::testing::Test {
protected:
    // Clears what an earlier test or an aborted run left. With nothing there DeleteStateFile still
    // returns true, so a failure here means a leftover that could not be removed.
    void SetUp() override { ASSERT_TRUE(DeleteStateFile()); }
    void TearDown() override { DeleteStateFile(); }
};

// Writes a new record as far as the rename and dies there, as a crash would.
VSM_TEST_CHILD(stage_and_crash) {
    CStateFileWriter writer;
    if (!writer.Stage(GetStateFilePath(), args.at(0)))
        return 1;
    // _exit runs no destructors. Returning normally would destroy the writer, which removes its
    // staged file, and the crash would not be imitated. Status 0 tells the parent that staging
    // worked.
    _exit(0);
}

} // namespace

TEST_F(StateFileTest, TheFileIsPrivateToTheUserAndInItsStateFolder) {
    EXPECT_EQ(GetStateFilePath(), std::string(std::getenv("VESMAR_HOME")) + "/state/aborted.vxn");
    ::umask(0);
    // With the umask at 0, the modes checked below must come from the saving code. The result is
    // kept instead of asserted at once, because a failing ASSERT returns early and would leave
    // later tests running with that umask.
    const bool saved = SaveReceiveState({"abcdefghijk2345-mnpqrstuvwxyz", "/tmp"});
    ::umask(022);
    ASSERT_TRUE(saved);
    EXPECT_EQ(ModeOf(GetStateFilePath()), 0600u);
    EXPECT_EQ(ModeOf(StateFolder()), 0700u);

    std::string bytes;
    ASSERT_TRUE(ReadStateFile(bytes));
    EXPECT_EQ(bytes, EncodeReceiveState({"abcdefghijk2345-mnpqrstuvwxyz", "/tmp"}));

    EXPECT_TRUE(DeleteStateFile());
    EXPECT_FALSE(ReadStateFile(bytes));
    EXPECT_TRUE(DeleteStateFile()) << "nothing left to delete is no failure";
}

TEST_F(StateFileTest, ACrashBeforeTheRenameLeavesTheOldRecordWhole) {
    DeliverySendState send;
    send.sourcePath = "/home/ann/Riff";
    send.ticket = "old";
    ASSERT_TRUE(SaveSendState(send));
    const std::string old = EncodeSendState(send);

    auto child = vsm::test::ChildProcess::start("stage_and_crash", {std::string(5000, 'n')});
    ASSERT_EQ(child.wait(), 0);
    std::string bytes;
    ASSERT_TRUE(ReadStateFile(bytes));
    EXPECT_EQ(bytes, old);

    // A writer that is dropped before its commit leaves nothing behind.
    const auto before = vsm::test::filesEndingWith(StateFolder(), ".part");
    {
        CStateFileWriter writer;
        ASSERT_TRUE(writer.Stage(GetStateFilePath(), "new"));
        EXPECT_EQ(vsm::test::filesEndingWith(StateFolder(), ".part").size(), before.size() + 1);
    }
    EXPECT_EQ(vsm::test::filesEndingWith(StateFolder(), ".part"), before);
    ASSERT_TRUE(ReadStateFile(bytes));
    EXPECT_EQ(bytes, old);

    // The next write replaces the record at once.
    ASSERT_TRUE(SaveReceiveState({"k", "/tmp"}));
    ASSERT_TRUE(ReadStateFile(bytes));
    EXPECT_EQ(bytes, EncodeReceiveState({"k", "/tmp"}));
}

TEST_F(StateFileTest, OnlyARegularFileOfBoundedSizeIsRead) {
    vsm::test::TempFolder elsewhere;
    vsm::test::writeFile(elsewhere.file("planted"), EncodeReceiveState({"k", "/tmp"}));
    // The link leads to a well-formed record, so the refusal below is due to the link and not to
    // the content.
    ASSERT_EQ(::symlink(elsewhere.file("planted").c_str(), GetStateFilePath().c_str()), 0);
    std::string bytes = "untouched";
    EXPECT_FALSE(ReadStateFile(bytes));
    EXPECT_FALSE(IsStateFile(elsewhere.file("planted")));
    ASSERT_TRUE(DeleteStateFile());
    EXPECT_EQ(vsm::test::readFile(elsewhere.file("planted")), EncodeReceiveState({"k", "/tmp"}))
        << "deleting the link leaves its target alone";

    // Opening a FIFO for reading normally blocks until a writer comes. None does here, so a reader
    // that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(GetStateFilePath().c_str(), 0600), 0);
    EXPECT_FALSE(ReadStateFile(bytes));
    EXPECT_FALSE(ReadFileHead(GetStateFilePath(), kDeliveryFileHeadBytes, bytes));
    ASSERT_TRUE(DeleteStateFile());

    const int fd = ::open(GetStateFilePath().c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the bound, made by extending the file without writing any data.
    ASSERT_EQ(::ftruncate(fd, kMaxStateFileBytes + 1), 0);
    ::close(fd);
    EXPECT_FALSE(ReadStateFile(bytes));
    // None of the refused reads, of the link, the FIFO or the oversized file, changed the caller's
    // buffer.
    EXPECT_EQ(bytes, "untouched");
}

TEST_F(StateFileTest, TheStateFileIsKnownByItselfNotByItsName) {
    ASSERT_TRUE(SaveReceiveState({"k", "/tmp"}));
    vsm::test::TempFolder elsewhere;
    vsm::test::writeFile(elsewhere.file("aborted.vxn"), EncodeReceiveState({"k", "/tmp"}));
    ASSERT_EQ(::symlink(GetStateFilePath().c_str(), elsewhere.file("link").c_str()), 0);

    // Another spelling of the path and a link leading to the file both count as the state file,
    // while a copy with the same name and content does not. Once the record is deleted, even its
    // own path no longer counts.
    EXPECT_TRUE(IsStateFile(GetStateFilePath()));
    EXPECT_TRUE(IsStateFile(StateFolder() + "/../state/aborted.vxn"));
    EXPECT_TRUE(IsStateFile(elsewhere.file("link")));
    EXPECT_FALSE(IsStateFile(elsewhere.file("aborted.vxn")));
    EXPECT_FALSE(IsStateFile(elsewhere.file("missing")));
    ASSERT_TRUE(DeleteStateFile());
    EXPECT_FALSE(IsStateFile(GetStateFilePath()));
}

TEST(DeliveryFileHead, ReadsAtMostTheLimit) {
    vsm::test::TempFolder folder;
    vsm::test::writeFile(folder.file("big"), std::string(5000, 'x'));
    vsm::test::writeFile(folder.file("small"), "abc");
    std::string bytes;
    ASSERT_TRUE(ReadFileHead(folder.file("big"), kDeliveryFileHeadBytes, bytes));
    EXPECT_EQ(bytes.size(), kDeliveryFileHeadBytes);
    // The buffer still holds the head of the big file, so "abc" also shows that a read replaces
    // the content instead of appending.
    ASSERT_TRUE(ReadFileHead(folder.file("small"), kDeliveryFileHeadBytes, bytes));
    EXPECT_EQ(bytes, "abc");
    EXPECT_FALSE(ReadFileHead(folder.file("missing"), kDeliveryFileHeadBytes, bytes));
    EXPECT_FALSE(ReadFileHead(folder.path(), kDeliveryFileHeadBytes, bytes));
}

// A mark left by another send (stopped after its record went, before its
// marks did) must not make this one count as finished.
TEST_F(StateFileTest, TheFinishedMarkHoldsOnlyForTheSendWhoseRecordItWasMadeBeside) {
    EXPECT_FALSE(MarkSendFinished()) << "no record";
    ASSERT_TRUE(SaveReceiveState({"abcdefghijk2345-mnpqrstuvwxyz", "/tmp"}));
    EXPECT_FALSE(MarkSendFinished()) << "a receive's record";

    DeliverySendState send;
    send.sourcePath = "/music/take";
    send.deliveryId = 77;
    ASSERT_TRUE(SaveSendState(send));
    ASSERT_TRUE(MarkSendFinished());
    EXPECT_TRUE(WasSendFinished(77));
    // A plain unlink takes only the record and leaves the mark for 77 behind, unlike
    // DeleteStateFile, which removes the marks too. The record for 78 is then saved beside that
    // stale mark.
    ASSERT_TRUE(::unlink(GetStateFilePath().c_str()) == 0) << "stopped after the record went";
    send.deliveryId = 78;
    ASSERT_TRUE(SaveSendState(send));
    EXPECT_FALSE(WasSendFinished(78));

    ASSERT_TRUE(MarkFinishAsked());
    ASSERT_TRUE(MarkSendFinished());
    ASSERT_TRUE(DeleteStateFile());
    EXPECT_FALSE(WasFinishAsked());
    EXPECT_FALSE(WasSendFinished(78)) << "its marks go with the record";
}

TEST_F(StateFileTest, ASavedSummaryIsToldOnlyToItsOwnSendsRecord) {
    DeliverySendState send;
    send.deliveryId = 77;
    send.summaryUnsaved = true;
    ASSERT_TRUE(SaveSendState(send));
    // The record on disk belongs to 77, so a saved summary reported for 78 is refused and the flag
    // stays set for the matching call.
    EXPECT_FALSE(RecordSummarySaved(78));
    ASSERT_TRUE(RecordSummarySaved(77));
    std::string bytes;
    DeliverySendState read;
    ASSERT_TRUE(ReadStateFile(bytes));
    ASSERT_TRUE(DecodeSendState(bytes, read));
    EXPECT_FALSE(read.summaryUnsaved);
    // Updating the flag must leave the record as private as the first save made it.
    EXPECT_EQ(ModeOf(GetStateFilePath()), 0600u);
}
