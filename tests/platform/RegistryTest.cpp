#include "platform/Registry.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using vsm::platform::Registry;
using vsm::platform::RegistryValue;
using vsm::platform::RegistryValueKind;

TEST(Registry, KeysAreCreatedWithTheirParentsAndCompareWithoutCase) {
    vsm::test::TempFolder folder;
    Registry registry(folder.file("r.db"));
    ASSERT_TRUE(registry.isOpen());
    EXPECT_FALSE(registry.keyExists("Software\\A\\B"));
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
    EXPECT_FALSE(registry.getValue("K", "v").has_value());

    RegistryValue empty{RegistryValueKind::Binary, {}};
    ASSERT_TRUE(registry.setValue("K", "v", empty));
    auto read = registry.getValue("K", "V");
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->bytes.empty());

    RegistryValue text{RegistryValueKind::String, {'h', 'i', 0}};
    ASSERT_TRUE(registry.setValue("K", "v", text));
    read = registry.getValue("K", "v");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->kind, RegistryValueKind::String);
    EXPECT_EQ(read->bytes, text.bytes);

    EXPECT_TRUE(registry.deleteValue("K", "v"));
    EXPECT_FALSE(registry.deleteValue("K", "v"));
    EXPECT_FALSE(registry.getValue("K", "v").has_value());
}
