// The windows module is loaded only from the program's own folder, and only
// when no one who cannot change the program could have changed it.
#include "shell/WindowsModule.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vsm::test::writeFile;

class WindowsModule : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(m_program, "program");
        ASSERT_EQ(::chmod(m_program.c_str(), 0755), 0);
    }
    // The module beside the program, with the mode given.
    void PutModule(mode_t mode) {
        writeFile(m_module, "module");
        ASSERT_EQ(::chmod(m_module.c_str(), mode), 0);
    }
    const char* Refusal() const { return vsm::shell::WindowsModuleRefusal(m_module, m_program); }

    vsm::test::TempFolder m_folder;
    vsm::test::TempFolder m_elsewhere;
    const std::string m_program = m_folder.file("VesmarControl");
    const std::string m_module = vsm::shell::WindowsModulePath(m_program);
};

TEST_F(WindowsModule, LiesBesideTheProgram) {
    EXPECT_EQ(m_module.rfind(m_folder.path() + "/", 0), 0u) << m_module;
    EXPECT_NE(m_module, m_program);
}

TEST_F(WindowsModule, AModuleAsOpenAsTheProgramIsLoaded) {
    PutModule(0755);
    EXPECT_EQ(Refusal(), nullptr);
    // Both writable by their one group: whoever may change one may change the other.
    ASSERT_EQ(::chmod(m_program.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(m_module.c_str(), 0775), 0);
    EXPECT_EQ(Refusal(), nullptr);
}

struct Refused {
    const char* name;
    mode_t programMode;
    mode_t moduleMode;
    const char* why;
};

class WindowsModuleOpenToOthers : public WindowsModule,
                                  public ::testing::WithParamInterface<Refused> {};

TEST_P(WindowsModuleOpenToOthers, IsNotLoaded) {
    ASSERT_EQ(::chmod(m_program.c_str(), GetParam().programMode), 0);
    PutModule(GetParam().moduleMode);
    const char* why = Refusal();
    ASSERT_NE(why, nullptr);
    EXPECT_STREQ(why, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowsModuleOpenToOthers,
                         ::testing::Values(Refused{"AnyoneMayWriteIt", 0755, 0757,
                                                   "anyone may write it"},
                                           Refused{"ItsGroupMayWriteItButNotTheProgram", 0755, 0775,
                                                   "a group may write it"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowsModule, AMissingModuleIsNotLoaded) {
    EXPECT_STREQ(Refusal(), "it is missing");
}

// A link, even to a sound file, could be re-pointed by whoever made it.
TEST_F(WindowsModule, ALinkInItsPlaceIsNotLoaded) {
    const std::string outside = m_elsewhere.file("module");
    writeFile(outside, "module");
    ASSERT_EQ(::chmod(outside.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(outside.c_str(), m_module.c_str()), 0);
    EXPECT_STREQ(Refusal(), "it is not a plain file in the program's folder");
}

} // namespace
