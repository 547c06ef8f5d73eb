/*
 * Checks a registry of keys and typed byte values kept in a database file: through one connection,
 * through a connection two threads share, and from several processes at once. Each test makes its
 * database in a fresh temporary folder, so nothing carries over between them. The process test and
 * its registry_opener children meet at a gate file, whose size counts arrivals and whose lock
 * holds them back; the children report through their exit codes, and the parent then reads back
 * what they wrote.
 */
#include "platform/Registry.h"

#include "platform/UniqueFd.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using vsm::platform::Registry;
using vsm::platform::RegistryAnswer;
using vsm::platform::RegistryValue;
using vsm::platform::RegistryValueKind;

TEST(Registry, KeysAreCreatedWithTheirParentsAndCompareWithoutCase) {
    vsm::test::TempFolder folder;
    Registry registry(folder.file("r.db"));
    ASSERT_TRUE(registry.isOpen());
    EXPECT_FALSE(registry.keyExists("Software\\A\\B"));
    // The path ends in a separator, yet the key is found below without it.
    ASSERT_TRUE(registry.createKey("Software\\A\\B\\"));
    EXPECT_TRUE(registry.keyExists("Software\\A\\B"));
    EXPECT_TRUE(registry.keyExists("software\\a"));
    EXPECT_TRUE(registry.keyExists("Software"));

    struct stat info {};
    ASSERT_EQ(stat(folder.file("r.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Registry, ValuesKeepKindAndBytesAndCanBeDeleted) {
    vsm::test::TempFolder folder;
    Registry registry(folder.file("r.db"));
    ASSERT_TRUE(registry.createKey("K"));
    RegistryValue read;
    EXPECT_EQ(registry.getValue("K", "v", read), RegistryAnswer::Missing);

    RegistryValue empty{RegistryValueKind::Binary, {}};
    ASSERT_TRUE(registry.setValue("K", "v", empty));
    // Stale bytes go in first, so the empty result below proves that getValue clears the caller's
    // buffer.
    read.bytes = {1, 2};
    ASSERT_EQ(registry.getValue("K", "V", read), RegistryAnswer::Found);
    EXPECT_TRUE(read.bytes.empty());

    RegistryValue text{RegistryValueKind::String, {'h', 'i', 0}};
    ASSERT_TRUE(registry.setValue("K", "v", text));
    ASSERT_EQ(registry.getValue("K", "v", read), RegistryAnswer::Found);
    EXPECT_EQ(read.kind, RegistryValueKind::String);
    EXPECT_EQ(read.bytes, text.bytes);

    EXPECT_TRUE(registry.deleteValue("K", "v"));
    EXPECT_FALSE(registry.deleteValue("K", "v"));
    EXPECT_EQ(registry.getValue("K", "v", read), RegistryAnswer::Missing);
}

// Opens the database named by args[0] once the gate file args[1] opens and
// writes the value named args[2]. Appends a byte to the gate as it arrives.
VSM_TEST_CHILD(registry_opener) {
    const vsm::platform::UniqueFd gate(::open(args[1].c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    // The byte goes out before the lock is asked for: the parent counts the bytes while it holds
    // the gate shut, so in the other order the count would stay at zero. A shared lock lets all
    // children through together.
    if (!gate.valid() || ::write(gate.get(), "x", 1) != 1 || ::flock(gate.get(), LOCK_SH) != 0)
        return 3;
    Registry registry(args[0]);
    if (!registry.isOpen())
        return 1;
    const RegistryValue value{RegistryValueKind::Number, {1, 0, 0, 0}};
    return registry.createKey("Software\\Shared") &&
                   registry.setValue("Software\\Shared", args[2], value)
               ? 0
               : 2;
}

// All threads share one connection: a delete answers for its own statement,
// not for a write another thread finished meanwhile.
TEST(Registry, DeletingAValueThatNeverExistedAnswersFalseWhileAnotherThreadWrites) {
    vsm::test::TempFolder folder;
    Registry registry(folder.file("r.db"));
    ASSERT_TRUE(registry.createKey("K"));
    const RegistryValue value{RegistryValueKind::Number, {1, 0, 0, 0}};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop.load(); ++i)
            registry.setValue("K", "written" + std::to_string(i % 16), value);
    });
    int wrongAnswers = 0;
    for (int i = 0; i < 5000; ++i) {
        if (registry.deleteValue("K", "never"))
            ++wrongAnswers;
    }
    stop.store(true);
    // Joined before any assertion that may return, since destroying a joinable std::thread ends
    // the process.
    writer.join();
    EXPECT_EQ(wrongAnswers, 0);

    // A delete that answered false every time would pass the count above and fail here.
    ASSERT_TRUE(registry.setValue("K", "there", value));
    EXPECT_TRUE(registry.deleteValue("K", "there"));
    EXPECT_FALSE(registry.deleteValue("K", "there"));
}

TEST(Registry, ProcessesCreatingTheDatabaseAtOnceAllOpenIt) {
    // Each round needs a new folder, because only the first opening of a database creates it.
    for (int round = 0; round < 3; ++round) {
        vsm::test::TempFolder folder;
        const std::string database = folder.file("r.db");
        // The children gather at a gate the test holds shut, so that all of them
        // create the database at the same moment once it opens.
        const std::string gatePath = folder.file("gate");
        // An flock belongs to the open file description, so a child that inherited this descriptor
        // would keep the gate shut after the reset below; close-on-exec prevents that.
        vsm::platform::UniqueFd gate(::open(gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(gate.valid());
        ASSERT_EQ(::flock(gate.get(), LOCK_EX), 0);
        std::vector<vsm::test::ChildProcess> children;
        for (int i = 0; i < 6; ++i)
            children.push_back(vsm::test::ChildProcess::start(
                "registry_opener", {database, gatePath, "v" + std::to_string(i)}));
        // A failed expectation here does not return, so the gate still opens and the children are
        // waited for.
        EXPECT_TRUE(vsm::test::Eventually([&] {
            struct stat info {};
            return ::fstat(gate.get(), &info) == 0 && info.st_size == 6;
        }));
        gate.reset();
        for (auto& child : children)
            EXPECT_EQ(child.wait(), 0) << "round " << round;
        Registry registry(database);
        RegistryValue value;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(registry.getValue("Software\\Shared", "v" + std::to_string(i), value),
                      RegistryAnswer::Found)
                << "round " << round;
    }
}
