// The plug-in has no settings: asked for them inside a Qt widgets application,
// it says why in a message box.
#include "codec/RenderPlugIn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <dlfcn.h>
#include <stdlib.h>

namespace {

TEST(PlugInMessageTest, NoSettingsMessageInAQtApplication) {
    void* module = dlopen(QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto setDefaults = reinterpret_cast<PfnSetDefaultRenderParameters>(
        dlsym(module, "SetDefaultRenderParameters"));
    ASSERT_NE(setDefaults, nullptr);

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
    EXPECT_EQ(setDefaults(2, nullptr), 0);
    EXPECT_EQ(
        shown.toStdString(),
        // The box shows the message's hard line breaks as running text.
        "Lossless audio compression produces bit-accurate, identical copies of the original "
        "media, with no loss in fidelity.  Settings cannot be modified because data "
        "reduction is determined by the complexity of the source audio rather than user "
        "preference.");
}

} // namespace
