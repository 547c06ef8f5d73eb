// Loading the plug-in and asking it for its settings outside a Qt application
// must not load Qt: a process that only codes audio (plugin-driver, a
// delivery) would pay for it in start-up time.
#include "codec/RenderPlugIn.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

bool QtMapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libQt") != std::string::npos)
            return true;
    }
    return false;
}

TEST(QtLoadingTest, ThePlugInLoadsNoQtWhereNoWidgetsApplicationRuns) {
    ASSERT_FALSE(QtMapped()) << "the test program itself links Qt";
    void* module = dlopen(QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_FALSE(QtMapped());
    const auto setDefaults = reinterpret_cast<PfnSetDefaultRenderParameters>(
        dlsym(module, "SetDefaultRenderParameters"));
    ASSERT_NE(setDefaults, nullptr);
    EXPECT_EQ(setDefaults(2, nullptr), 0);
    EXPECT_FALSE(QtMapped());
}

} // namespace
