// The plug-in has no settings: asked for them inside a Qt widgets application,
// it says why in a message box, also when the plug-in folder holds only a link
// to it (its window module lies beside the real file); but never from a
// window module that someone who cannot change the plug-in could have changed.
#include "codec/RenderPlugIn.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <dlfcn.h>
#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

constexpr char kNoSettingsText[] =
    // The box shows the message's hard line breaks as running text.
    "Lossless audio compression produces bit-accurate, identical copies of the original "
    "media, with no loss in fidelity.  Settings cannot be modified because data "
    "reduction is determined by the complexity of the source audio rather than user "
    "preference.";

// Loads the plug-in from the path given, in a process of its own (the loader
// keeps the first name a library was loaded under), asks it for its settings
// and ends 0 when it showed the box with its text.
VSM_TEST_CHILD(askForSettings) {
    void* module = dlopen(args.at(0).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return 10;
    const auto setDefaults = reinterpret_cast<PfnSetDefaultRenderParameters>(
        dlsym(module, "SetDefaultRenderParameters"));
    if (!setDefaults)
        return 11;

    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test_codec_ui";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QString shown;
    // The box is modal: answer it from inside its own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown, &poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
            poll.stop();
        }
    });
    poll.start(10);
    if (setDefaults(2, nullptr) != 0)
        return 12;
    return shown.toStdString() == kNoSettingsText ? 0 : 13;
}

TEST(PlugInMessageTest, NoSettingsMessageInAQtApplication) {
    EXPECT_EQ(vsm::test::ChildProcess::start("askForSettings", {QUIB_CODEC_PATH}).wait(), 0);
}

TEST(PlugInMessageTest, NoSettingsMessageFromAPlugInFolderHoldingALink) {
    vsm::test::TempFolder plugIns;
    const std::string link = plugIns.file("libQuibCodec.so");
    std::filesystem::create_symlink(QUIB_CODEC_PATH, link);
    EXPECT_EQ(vsm::test::ChildProcess::start("askForSettings", {link}).wait(), 0);
}

struct WindowModule {
    const char* name;
    mode_t mode;
    bool link;
    bool shown;
};

class PlugInBesideItsWindowModule : public ::testing::TestWithParam<WindowModule> {};

// A copy of the plug-in (mode 0755) with its window module beside it, as the
// case gives it.
TEST_P(PlugInBesideItsWindowModule, ShowsTheBoxOnlyFromAModuleAsClosedAsThePlugIn) {
    namespace fs = std::filesystem;
    vsm::test::TempFolder plugIns;
    vsm::test::TempFolder elsewhere;
    const fs::path built = fs::path(QUIB_CODEC_PATH).parent_path() / "libQuibCodecUi.so.ui";
    const std::string plugIn = plugIns.file("libQuibCodec.so");
    const std::string module = plugIns.file("libQuibCodecUi.so.ui");
    fs::copy_file(QUIB_CODEC_PATH, plugIn);
    ASSERT_EQ(::chmod(plugIn.c_str(), 0755), 0);
    const std::string real = GetParam().link ? elsewhere.file("libQuibCodecUi.so.ui") : module;
    fs::copy_file(built, real);
    ASSERT_EQ(::chmod(real.c_str(), GetParam().mode), 0);
    if (GetParam().link)
        fs::create_symlink(real, module);
    EXPECT_EQ(vsm::test::ChildProcess::start("askForSettings", {plugIn}).wait(),
              GetParam().shown ? 0 : 13);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlugInBesideItsWindowModule,
                         ::testing::Values(WindowModule{"AsOpenAsThePlugIn", 0755, false, true},
                                           WindowModule{"AnyoneMayWriteIt", 0757, false, false},
                                           WindowModule{"ItsGroupMayWriteItButNotThePlugIn", 0775,
                                                        false, false},
                                           WindowModule{"ALinkInItsPlace", 0755, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
