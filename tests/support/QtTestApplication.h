#pragma once

// One Qt widgets application for a whole test program, made offscreen on the
// main thread before the first test, and the folder window tests save their
// screenshots in.
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vsm::test {

class QtTestApplication : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "window-tests";
        static char* argv[] = {name, nullptr};
        m_application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    std::unique_ptr<QApplication> m_application;
};

// Registers the application once, however many test files of the program
// ask for it.
inline ::testing::Environment* RegisterQtTestApplication() {
    static ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new QtTestApplication);
    return environment;
}

// A program that includes this header shows windows: the application is
// registered once, before main, whichever of its files are compiled together.
[[maybe_unused]] inline ::testing::Environment* const g_qtTestApplication =
    RegisterQtTestApplication();

// Saves what the widget shows as NAME.png in the build's screenshot folder;
// false when it could not be written.
inline bool SaveScreenshot(QWidget& widget, const std::string& name) {
    const std::string folder = VSM_SCREENSHOT_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return widget.grab().save(QString::fromStdString(folder + "/" + name + ".png"));
}

} // namespace vsm::test
