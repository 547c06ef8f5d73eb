/*
 * Drives the opener through the decision it makes for a file: resume the delivery in the state
 * file, take the file as a ticket, or refuse it. A recording host stands in for the controller,
 * and the tests compare its list of calls, in order, with what is expected and then look at what
 * is left on disk. The host's answer and lock must be set before the opener runs, because it asks
 * for them on the way. The state file and the auto-resume preference outlive a fixture, so they
 * are reset both before and after a test.
 */
#include "delivery/state/DeliveryFileOpener.h"

#include "delivery/packing/DownloadFolder.h"
#include "delivery/state/DeliveryKeys.h"
#include "delivery/state/StateFile.h"
#include "foundation/Preferences.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// 15 characters, a dash and 13 more: 29 in all, the length the 4096-byte cases below count with.
constexpr const char* kKey = "abcdefghijk2345-mnpqrstuvwxyz";

// Records what the opener asks of the controller, in order.
class RecordingHost : public IDeliveryResumeHost {
public:
    ResumeChoice ConfirmResume() override {
        calls.push_back("confirm");
        return answer;
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        calls.push_back("message " + text + "|" + caption);
    }
    void ShowLoginDialog(int32_t page) override {
        calls.push_back("login " + std::to_string(page));
    }
    void ShowConnecting() override { calls.push_back("connecting"); }
    // The brackets make an absent folder visible: "[]" means that none was passed on, and "
    // resuming" is added only when the start carries that flag.
    void ReceiveByKey(const DeliveryReceiveStart& start) override {
        calls.push_back("receive " + start.key + " [" + start.downloadFolder + "]" +
                        (start.resuming ? " resuming" : ""));
    }
    void ResumeSend(const DeliverySendState& state) override {
        calls.push_back("resume send");
        sent = state;
    }
    void ShowTicketUnusable(const std::string& text) override {
        calls.push_back("unusable " + text);
    }
    void StartWithoutStateFile() override { calls.push_back("afresh"); }
    // Asking for the lock is not recorded, so an empty list of calls means that nothing beyond
    // this question was asked of the host.
    bool HoldDeliveryLock() override { return lockFree; }
    void KeepForLater(const std::string& text) override { calls.push_back("kept " + text); }

    ResumeChoice answer = ResumeChoice::Resume;
    // Another delivery of the user holds the lock when false.
    bool lockFree = true;
    // Grows across calls of Open until a test clears it; a test that opens several files clears it
    // between them to compare one opening at a time.
    std::vector<std::string> calls;
    DeliverySendState sent;
};

using Calls = std::vector<std::string>;

class DeliveryFileOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(DeleteStateFile());
        SetAutoResume(0);
    }
    void TearDown() override {
        DeleteStateFile();
        SetAutoResume(0);
    }

    // A failed ASSERT leaves only this function, not the test that called it.
    static void SetAutoResume(int32_t value) {
        ASSERT_NE(GetPreferences(), nullptr);
        GetPreferences()->SetLong("VesmarControl", "auto resume", value);
    }

    // Each call builds a new opener, as a new start would, so nothing but the host, the preference
    // and the files carries over from one opening to the next.
    Calls Open(const std::string& path) {
        CDeliveryFileOpener opener(host);
        opener.OpenDeliveryFile(path);
        return host.calls;
    }

    // Gives equal values on every call, so a test can save one and compare the host's copy or the
    // file's bytes with another.
    static DeliverySendState Send() {
        DeliverySendState state;
        state.sourcePath = "/home/ann/Riff";
        state.sessionNumber = 12;
        state.deliveryId = 99;
        state.recipients = {{"bob@example.org", kKey}};
        return state;
    }

    static bool StateFileExists() {
        std::string bytes;
        return ReadStateFile(bytes);
    }

    RecordingHost host;
    vsm::test::TempFolder folder;
};

} // namespace

TEST_F(DeliveryFileOpenerTest, TheStateFileResumesTheSendItRecords) {
    ASSERT_TRUE(SaveSendState(Send()));
    EXPECT_EQ(Open(GetStateFilePath()), (Calls{"confirm", "resume send"}));
    EXPECT_EQ(host.sent, Send());
    EXPECT_TRUE(StateFileExists()) << "a resumed send keeps its record";
}

TEST_F(DeliveryFileOpenerTest, TheStateFileResumesTheReceiveIntoItsFolder) {
    ASSERT_TRUE(SaveReceiveState({kKey, folder.path()}));
    EXPECT_EQ(Open(GetStateFilePath()),
              (Calls{"confirm", "connecting",
                     "receive " + std::string(kKey) + " [" + folder.path() + "] resuming"}));
}

TEST_F(DeliveryFileOpenerTest, AReceiveOfOneFileResumesWhileItsWorkFilesWaitBesideIt) {
    // The file took the place of the folder it was received into, or is not
    // there yet: either way its work files wait beside that place.
    const std::string place = folder.file("take.wav");
    const std::string aside = SingleFileWorkFolder(place);
    ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);
    // The spool's name is built from the file's name and the ticket of this key, which ties the
    // work folder to this receive. With a spool of another ticket in it the resume is refused, as
    // a later test shows.
    vsm::test::writeFile(
        aside + "/" + ReceiveSpoolFileName("take.wav", GetDeliveryTicket(kKey)) + ".inc", "spool");
    // The first pass has nothing at `place`, the second a finished file; the expected calls are
    // the same for both.
    for (const bool restored : {false, true}) {
        host.calls.clear();
        if (restored)
            vsm::test::writeFile(place, "restored");
        ASSERT_TRUE(SaveReceiveState({kKey, place}));
        EXPECT_EQ(Open(GetStateFilePath()),
                  (Calls{"confirm", "connecting",
                         "receive " + std::string(kKey) + " [" + place + "] resuming"}));
    }
}

TEST_F(DeliveryFileOpenerTest, AutoResumeAsksNothing) {
    SetAutoResume(1);
    EXPECT_TRUE(IsAutoResumeEnabled());
    ASSERT_TRUE(SaveSendState(Send()));
    EXPECT_EQ(Open(GetStateFilePath()), (Calls{"resume send"}));
    host.calls.clear();
    ASSERT_TRUE(SaveReceiveState({kKey, folder.path()}));
    // The first call is enough here: had the question been asked, "confirm" would stand before
    // "connecting".
    EXPECT_EQ(Open(GetStateFilePath()).front(), "connecting");
    SetAutoResume(0);
    EXPECT_FALSE(IsAutoResumeEnabled());
}

TEST_F(DeliveryFileOpenerTest, DecliningDeletesTheStateFile) {
    host.answer = ResumeChoice::Abandon;
    ASSERT_TRUE(SaveSendState(Send()));
    EXPECT_EQ(Open(GetStateFilePath()), (Calls{"confirm", "login 0"}));
    EXPECT_FALSE(StateFileExists());

    host.calls.clear();
    ASSERT_TRUE(SaveReceiveState({kKey, folder.path()}));
    EXPECT_EQ(Open(GetStateFilePath()), (Calls{"confirm", "login 0"}));
    EXPECT_FALSE(StateFileExists());
}

// The user abandons an interrupted receive: what it wrote goes with its
// state file (the spool and its partial copy, the data files, a restore's
// part files, the folder made for it, or the work folder beside a single
// file), and the user's own files stay.
TEST_F(DeliveryFileOpenerTest, AbandoningAReceiveRemovesWhatItWrote) {
    host.answer = ResumeChoice::Abandon;
    const std::string ticket = GetDeliveryTicket(kKey);
    vsm::test::writeFile(folder.file("mine.txt"), "the user's");
    // The folder is "Song 1" while its spool is named for "Song", so the clean-up must not need
    // the two names to agree.
    const std::string song = folder.file("Song 1");
    ASSERT_EQ(::mkdir(song.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((song + "/takes").c_str(), 0700), 0);
    vsm::test::writeFile(song + "/" + ReceiveSpoolFileName("Song", ticket) + ".inc", "spool");
    // A data file still arriving ends in ".inc"; the whole one below has a bare name of the same
    // 27 characters. Both kinds must go, as must the part file one folder deeper.
    vsm::test::writeFile(song + "/0123456789abcdef0123456789a.inc", "half a file");
    vsm::test::writeFile(song + "/takes/.~0123456789abcdef0123456789abcdef.part", "part");
    const std::string place = folder.file("take.wav");
    const std::string aside = SingleFileWorkFolder(place);
    ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);
    vsm::test::writeFile(aside + "/" + ReceiveSpoolFileName("take.wav", ticket), "spool");
    vsm::test::writeFile(aside + "/fedcba9876543210fedcba98765", "a whole file");
    // The second pass records a `place` where no file was ever made: only the work folder beside
    // it exists, and it must go all the same.
    for (const std::string& location : {song, place}) {
        SCOPED_TRACE(location);
        host.calls.clear();
        ASSERT_TRUE(SaveReceiveState({kKey, location}));
        EXPECT_EQ(Open(GetStateFilePath()), (Calls{"confirm", "login 0"}));
        EXPECT_FALSE(StateFileExists());
    }
    // lstat does not follow links, so a failure means that not even a dangling link is left at the
    // path.
    struct stat info {};
    EXPECT_NE(::lstat(song.c_str(), &info), 0) << "the folder made for it goes";
    EXPECT_NE(::lstat(aside.c_str(), &info), 0) << "the work folder beside the file goes";
    EXPECT_EQ(vsm::test::readFile(folder.file("mine.txt")), "the user's");
}

// Closed without an answer, the question leaves the delivery, and its keys,
// as they were; the user hears what is kept and how to resume or abandon it.
TEST_F(DeliveryFileOpenerTest, AQuestionLeftUnansweredKeepsTheDeliveryAndSaysHowToComeBack) {
    host.answer = ResumeChoice::Keep;
    // Saving is held back in a function because there is one state file: records saved while the
    // table is built would overwrite each other.
    const struct {
        const char* kind;
        std::function<bool()> save;
        std::string named;
    } cases[] = {
        {"send", [] { return SaveSendState(Send()); }, "an interrupted send of \"/home/ann/Riff\""},
        {"receive",
         [this] {
             return SaveReceiveState({kKey, folder.path()});
         },
         "an interrupted receive into \"" + folder.path() + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        host.calls.clear();
        ASSERT_TRUE(c.save());
        std::string before;
        ASSERT_TRUE(ReadStateFile(before));
        const Calls calls = Open(GetStateFilePath());
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "confirm");
        // rfind with position 0 matches only at the start of the text, so this is a prefix test;
        // the five characters of "kept " are cut off below.
        EXPECT_EQ(calls[1].rfind("kept ", 0), 0u) << "nothing starts, nothing is deleted";
        const std::string told = calls[1].substr(5);
        std::string named = c.named;
        // The message opens with this phrase, so "an interrupted" is expected as "An interrupted".
        named[0] = 'A';
        EXPECT_EQ(told.rfind(named, 0), 0u) << told;
        EXPECT_NE(told.find("resume it or abandon it"), std::string::npos) << told;
        std::string after;
        ASSERT_TRUE(ReadStateFile(after));
        EXPECT_EQ(after, before);
    }
}

TEST_F(DeliveryFileOpenerTest, AReceiveWhoseFolderIsGoneSaysWhyAndKeepsItsStateFile) {
    // A file in its place, with nothing of the receive beside it, is no
    // folder to go on in.
    vsm::test::writeFile(folder.file("file"), "the user's");
    // A folder of the user's bearing the work folder's name, or one holding
    // another delivery's spool, is not this receive's.
    ASSERT_EQ(::mkdir(SingleFileWorkFolder(folder.file("gone")).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(SingleFileWorkFolder(folder.file("file")).c_str(), 0700), 0);
    vsm::test::writeFile(SingleFileWorkFolder(folder.file("file")) + "/" +
                             ReceiveSpoolFileName("file", "zzzzzzzz"),
                         "another delivery's spool");
    // Three ways to have no folder: nothing at the path but an empty work folder beside it, no
    // path recorded at all, and a plain file whose work folder holds a spool of another ticket.
    for (const std::string& location : {folder.file("gone"), std::string(), folder.file("file")}) {
        host.calls.clear();
        ASSERT_TRUE(SaveReceiveState({kKey, location}));
        const Calls calls = Open(GetStateFilePath());
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], "confirm");
        // Only the start of the message is compared; the reason that follows it may differ between
        // the three locations.
        EXPECT_EQ(calls[1].rfind("unusable Unable to resume delivery: the folder \"" + location +
                                     "\" it was receiving into ",
                                 0),
                  0u)
            << calls[1];
        EXPECT_TRUE(StateFileExists());
    }
}

TEST_F(DeliveryFileOpenerTest, ADamagedStateFileIsSetAsideAndTheStartGoesOn) {
    std::string send = EncodeSendState(Send());
    std::string receive = EncodeReceiveState({kKey, folder.path()});
    // In order: a record one byte short, one with a byte too many, a key whose second part has 12
    // characters instead of 13, a key with a trailing space, plain text and an empty file. The
    // record with an extra byte still holds a whole key, yet no receive may start from it.
    const std::string damaged[] = {
        send.substr(0, send.size() - 1),
        receive + "x",
        EncodeReceiveState({"abcdefghijk2345-mnpqrstuvwxy", folder.path()}), // no whole key
        EncodeReceiveState({std::string(kKey) + " ", folder.path()}),
        "neither a record nor a key",
        "",
    };
    const std::string aside = GetStateFilePath() + ".damaged";
    for (const std::string& record : damaged) {
        SCOPED_TRACE(record.size());
        host.calls.clear();
        // Writes the bytes as given, which lets the test plant a record the Save functions would
        // not produce.
        ASSERT_TRUE(ReplaceStateFile(record));
        EXPECT_EQ(Open(GetStateFilePath()),
                  (Calls{"message Unable to resume delivery|", "afresh"}));
        // Gone from the next start's way, kept beside it as it was.
        EXPECT_FALSE(StateFileExists());
        // Each pass leaves its own bytes here, so a copy from an earlier pass must be replaced and
        // not kept.
        EXPECT_EQ(vsm::test::readFile(aside), record);
        struct stat info {};
        ASSERT_EQ(::stat(aside.c_str(), &info), 0);
        // The mask drops the file type and keeps the permission bits. 0600 lets only the owner
        // read the copy, which matters because a damaged record can still hold keys.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    // The copy lies beside the state file and not in the test's own folder, so it is removed by
    // hand.
    std::remove(aside.c_str());
}

TEST_F(DeliveryFileOpenerTest, AStateFileHeldByARunningDeliveryIsNotTouched) {
    host.lockFree = false;
    ASSERT_TRUE(SaveSendState(Send()));
    // A ticket is refused as silently as the state file while the lock is taken: no question, no
    // message and no connection.
    for (const std::string& path : {GetStateFilePath(), folder.file("ticket.vxn")}) {
        vsm::test::writeFile(folder.file("ticket.vxn"), kKey);
        EXPECT_EQ(Open(path), Calls{});
    }
    std::string bytes;
    ASSERT_TRUE(ReadStateFile(bytes));
    EXPECT_EQ(bytes, EncodeSendState(Send()));
}

TEST_F(DeliveryFileOpenerTest, AnyOtherFileIsATicketAndTheFolderIsAsked) {
    // The real state file must survive whatever a foreign file leads to, even
    // with a user who would decline any resume offered.
    host.answer = ResumeChoice::Abandon;
    ASSERT_TRUE(SaveSendState(Send()));
    const std::string real = EncodeSendState(Send());
    std::string upper = kKey;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // No folder and no " resuming", even when the content is a receive record naming a folder:
    // from a foreign file only the key is taken.
    const std::string receiveKey = "receive " + std::string(kKey) + " []";
    const std::string ticket = folder.file("ticket.vxn");
    const std::string notATicket =
        "unusable \"" + ticket + "\" is not a delivery ticket: it holds no delivery key.";

    struct Case {
        const char* name;
        std::string content;
        Calls calls;
    };
    // The key must lie wholly within the first 4096 bytes. After 4080 spaces only 16 of its 29
    // characters do, so it is not found; after 4096 - 29 = 4067 spaces it ends exactly at the
    // bound and is.
    const Case cases[] = {
        {"a receive record", EncodeReceiveState({kKey, folder.path()}), {"connecting", receiveKey}},
        {"a send record", real, {"connecting", receiveKey}},
        {"a mail", "Hello,\r\nyour key: " + upper + "\r\n", {"connecting", receiveKey}},
        {"a text that starts with SEND",
         "SEND me " + std::string(kKey),
         {"connecting", receiveKey}},
        {"no key", "SEND nothing", {notATicket}},
        {"a key past 4096 bytes", std::string(4096, ' ') + kKey, {notATicket}},
        {"a key across the 4096th byte", std::string(4080, ' ') + kKey, {notATicket}},
        {"a key ending at the 4096th byte",
         std::string(4096 - 29, ' ') + kKey,
         {"connecting", receiveKey}},
        {"empty", "", {notATicket}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.calls.clear();
        vsm::test::writeFile(ticket, c.content);
        EXPECT_EQ(Open(ticket), c.calls);
        std::string bytes;
        // Checked after every case, since a foreign file that itself holds a valid record is the
        // likeliest to be mistaken for the state file.
        ASSERT_TRUE(ReadStateFile(bytes));
        EXPECT_EQ(bytes, real);
    }

    host.calls.clear();
    // A missing file and a folder are told apart from a readable file without a key, so the user
    // learns why the ticket failed.
    EXPECT_EQ(Open(folder.file("missing")),
              (Calls{"unusable The delivery ticket \"" + folder.file("missing") +
                     "\" cannot be read: No such file or directory."}));
    host.calls.clear();
    EXPECT_EQ(Open(folder.path()), (Calls{"unusable The delivery ticket \"" + folder.path() +
                                          "\" cannot be read: it is not a file."}));
}

TEST_F(DeliveryFileOpenerTest, ResumingFromAnotherFileIsRefused) {
    vsm::test::writeFile(folder.file("send"), EncodeSendState(Send()));
    vsm::test::writeFile(folder.file("receive"), EncodeReceiveState({kKey, folder.path()}));
    // Calls the two resume methods directly, past the sorting that OpenDeliveryFile does, to show
    // that they check the path themselves. The records are valid, so the refusal can come only
    // from where they lie.
    CDeliveryFileOpener opener(host);
    opener.ResumeSend(folder.file("send"));
    opener.ResumeReceive(folder.file("receive"));
    EXPECT_EQ(host.calls,
              (Calls{"message Unable to resume delivery|", "message Unable to resume delivery|"}));

    // Nor does the state file resume as the other kind.
    host.calls.clear();
    ASSERT_TRUE(SaveSendState(Send()));
    opener.ResumeReceive(GetStateFilePath());
    EXPECT_EQ(host.calls, (Calls{"message Unable to resume delivery|"}));
}

// The counterpart of the damaged files above: text that is no record but holds a whole key starts
// a new receive, with no question, no folder and nothing set aside.
TEST_F(DeliveryFileOpenerTest, AStateFileWithoutARecordIsATicketToo) {
    ASSERT_TRUE(ReplaceStateFile("Key: " + std::string(kKey)));
    EXPECT_EQ(Open(GetStateFilePath()),
              (Calls{"connecting", "receive " + std::string(kKey) + " []"}));
}
