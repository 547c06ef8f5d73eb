// The headless logon's file: only the user's own private regular file with
// well-formed lines logs on; every refusal says why without a value read.
#include "shell/LogonFile.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vsm::shell::ReadLogonFile;
using vsm::test::TempFolder;
using vsm::test::writeFile;

// Writes small logon files into a temporary folder, sets their permission bits and checks what
// ReadLogonFile makes of them. A result carries a request or a problem text, and one table body
// checks both outcomes, choosing by whether the row's refusal is empty. Separate tests cover the
// exact values read, paths that are no plain file, and a file of another owner. The sample text
// here mixes LF with CR LF, has capitals in the user's name and holds an "=" inside the password.
const char kGood[] = "user=AnN\npassword=Pa=SS\r\nserver=127.0.0.1\nport=8191\n";

struct FileCase {
    const char* name;
    std::string text;
    // Applied with chmod once the file is written, so a row sees exactly these bits.
    mode_t mode;
    // Empty for a file that logs on, else a part of the refusal.
    std::string refusal;
};

// Names the case in test listings.
void PrintTo(const FileCase& entry, std::ostream* out) {
    *out << entry.name;
}

class LogonFileTable : public ::testing::TestWithParam<FileCase> {};

TEST_P(LogonFileTable, LogsOnOnlyFromAPrivateWellFormedFile) {
    const FileCase& entry = GetParam();
    TempFolder folder;
    const std::string path = folder.file("logon");
    writeFile(path, entry.text);
    // The mode of a newly created file is narrowed by the process's umask, so without this step a
    // row such as Mode0644 could be tested with fewer bits than it names.
    ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0);
    const auto result = ReadLogonFile(path);
    if (entry.refusal.empty()) {
        ASSERT_TRUE(result.request) << result.problem;
        EXPECT_TRUE(result.problem.empty());
        return;
    }
    EXPECT_FALSE(result.request);
    // Only a part of the message has to match, so the wording around it may change without
    // touching the table.
    EXPECT_NE(result.problem.find(entry.refusal), std::string::npos) << result.problem;
    EXPECT_NE(result.problem.find("not logging on"), std::string::npos);
    // Rows such as RepeatedPassword use "secret" as the password, and NoEquals has it as a whole
    // line. A message that quoted the offending line would fail here.
    EXPECT_EQ(result.problem.find("secret"), std::string::npos) << "no value is shown";
}

// Line numbers in the refusals count from 1: in UnknownKey, "mode=x" is the third line. The port
// rows sit just outside both ends of the range, at 0 and 65536. TooLarge is 25 bytes of valid
// lines plus 5000 line breaks, 5025 in all; BlankLines shows that empty lines alone are accepted,
// so the size is what refuses it. The case names become parts of test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, LogonFileTable,
    ::testing::Values(
        FileCase{"Mode0600", kGood, 0600, ""}, FileCase{"Mode0400", kGood, 0400, ""},
        FileCase{"Mode0644", kGood, 0644, "other users"},
        FileCase{"Mode0640", kGood, 0640, "other users"},
        FileCase{"Mode0604", kGood, 0604, "other users"},
        FileCase{"Mode0610", kGood, 0610, "other users"},
        FileCase{"OnlyUserAndPassword", "user=ann\npassword=secret\n", 0600, ""},
        FileCase{"BlankLines", "\nuser=ann\n\npassword=secret", 0600, ""},
        FileCase{"EmptyPassword", "user=ann\npassword=\n", 0600, ""},
        FileCase{"NoPassword", "user=ann\n", 0600, "holds no password"},
        FileCase{"NoUser", "password=secret\n", 0600, "names no user"},
        FileCase{"EmptyUser", "user=\npassword=secret\n", 0600, "names no user"},
        FileCase{"UnknownKey", "user=ann\npassword=secret\nmode=x\n", 0600,
                 "unknown key on line 3"},
        FileCase{"NoEquals", "user=ann\nsecret\n", 0600, "no \"=\" on line 2"},
        FileCase{"RepeatedPassword", "user=ann\npassword=secret\npassword=secret\n", 0600,
                 "repeats its key on line 3"},
        FileCase{"PortZero", "user=ann\npassword=secret\nport=0\n", 0600, "port from 1 to 65535"},
        FileCase{"PortTooLarge", "user=ann\npassword=secret\nport=65536\n", 0600,
                 "port from 1 to 65535"},
        FileCase{"PortNotANumber", "user=ann\npassword=secret\nport=81x\n", 0600,
                 "port from 1 to 65535"},
        FileCase{"EmptyServer", "user=ann\npassword=secret\nserver=\n", 0600, "empty server"},
        FileCase{"TooLarge", "user=ann\npassword=secret\n" + std::string(5000, '\n'), 0600,
                 "too large"}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return info.param.name; });

TEST(LogonFile, KeepsTheValuesAsWritten) {
    TempFolder folder;
    const std::string path = folder.file("logon");
    writeFile(path, kGood);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const auto result = ReadLogonFile(path);
    ASSERT_TRUE(result.request) << result.problem;
    // Case is the control services' business; a value may hold "=".
    EXPECT_EQ(result.request->user, "AnN");
    // The key ends at the first "=" and the CR before the LF is no part of the value:
    // "password=Pa=SS" gives "Pa=SS".
    EXPECT_EQ(result.request->password, "Pa=SS");
    EXPECT_EQ(result.request->server, "127.0.0.1");
    EXPECT_EQ(result.request->port, 8191);
}

TEST(LogonFile, RefusesWhatIsNoPrivateRegularFile) {
    TempFolder folder;
    const std::string target = folder.file("target");
    writeFile(target, kGood);
    // The target would log on by itself, so the refusal of the link below comes from the link and
    // not from what it points to.
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const std::string link = folder.file("link");
    std::filesystem::create_symlink(target, link);
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_NE(ReadLogonFile(link).problem.find("symbolic link"), std::string::npos);
    EXPECT_NE(ReadLogonFile(folder.path()).problem.find("not a regular file"), std::string::npos);
    // A plain blocking open of a pipe for reading waits for a writer, and there is none here, so
    // such an open would hang the test rather than fail it.
    EXPECT_NE(ReadLogonFile(fifo).problem.find("not a regular file"), std::string::npos)
        << "a pipe neither blocks nor passes";
    EXPECT_NE(ReadLogonFile(folder.file("missing")).problem.find("cannot be opened"),
              std::string::npos);
    EXPECT_FALSE(ReadLogonFile("").request);
}

TEST(LogonFile, RefusesAnotherUsersFile) {
    // A file of root's that this user may read: only where the tests do not
    // run as root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "every file is root's own here";
    struct stat status {};
    const std::string shared = "/etc/hostname";
    // Some systems lack this file or give it to the current user; either way there is nothing to
    // test, so the test skips instead of failing.
    if (::stat(shared.c_str(), &status) != 0 || status.st_uid == ::geteuid())
        GTEST_SKIP() << "no file of another user to read";
    const auto result = ReadLogonFile(shared);
    EXPECT_FALSE(result.request);
    // The owner has to be named in the refusal even where the file's mode would be a reason to
    // refuse as well.
    EXPECT_NE(result.problem.find("belongs to another user"), std::string::npos) << result.problem;
}

} // namespace
