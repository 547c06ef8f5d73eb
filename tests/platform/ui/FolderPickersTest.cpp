// The folder pickers: the file-or-folder chooser with its typed folder box
// (completion, the question before a missing folder is made) and the folder
// browser with its New Folder button and the name rules of that dialog.
#include "platform/ui/BrowseForFolder.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/DirDialog.h"
#include "platform/ui/UiService.h"
#include "tests/support/AnsweringUiService.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
namespace pui = vsm::platform::ui;
using vsm::test::TempFolder;
using vsm::test::WhenModal;

// Each test gets its own temporary folder and a service that answers the message boxes and records
// them in ui.boxes. No test hands ui to a dialog: constructing it is enough for the dialogs to
// reach it.
class FolderPickers : public ::testing::Test {
protected:
    void SetUp() override {
        ui.reply = pui::BoxReply::Yes;
        // The names are chosen to collide: Projects shares "Pro" with the file Proposal.txt, and
        // Music shares "M" with Mixes.
        fs::create_directory(folder.file("Projects"));
        fs::create_directory(folder.file("Music"));
        fs::create_directory(folder.file("Mixes"));
        std::ofstream(folder.file("Proposal.txt")) << "x";
    }
    TempFolder folder;
    vsm::test::AnsweringUiService ui;
};

TEST_F(FolderPickers, CompletesOnlyASingleMatchingFolderInItsOwnSpelling) {
    struct Case {
        std::string typed;
        std::optional<std::string> completed;
    };
    // The last entry leaves the path ending in its slash; an empty name would match every folder,
    // so nothing is completed.
    const Case cases[] = {
        {"Pro", "Projects"}, // the file Proposal.txt is no folder
        {"mu", "Music"},     // names keep their case on disk
        {"M", std::nullopt}, // Music and Mixes: the user types on
        {"x", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto completion = pui::CompleteFolder(folder.path() + "/" + c.typed);
        if (!c.completed) {
            EXPECT_FALSE(completion) << c.typed;
            continue;
        }
        // The assertion guards the dereference below. The completed text is the whole path, so
        // "mu" yields the folder's path followed by "/Music".
        ASSERT_TRUE(completion) << c.typed;
        EXPECT_EQ(completion->text, folder.file(*c.completed)) << c.typed;
    }
}

TEST_F(FolderPickers, TypingCompletesWithTheRestSelectedAndBackspaceNeverCompletes) {
    pui::CDirDialog dialog(folder.path(), "", nullptr);
    dialog.show();
    QLineEdit* box = dialog.FolderBox();
    ASSERT_EQ(pui::findControl<QLineEdit>(&dialog, pui::CDirDialog::kFolderBoxId), box);
    box->clear();
    box->setFocus();
    // The keys arrive one at a time, so completion already runs at "p", where Projects is the only
    // folder that fits. The "r" then replaces the selected "rojects", and the box completes again
    // with "ojects" selected.
    QTest::keyClicks(box, QString::fromStdString(folder.path() + "/pr"));
    EXPECT_EQ(box->text().toStdString(), folder.file("Projects"));
    EXPECT_EQ(box->selectedText(), "ojects") << "typing on replaces the completed part";

    // The first Backspace leaves "/Pr" and the second "/P". Were either to complete again, the
    // user could never delete past a folder's name.
    QTest::keyClick(box, Qt::Key_Backspace); // takes the selection away
    QTest::keyClick(box, Qt::Key_Backspace);
    // The typed letter took the folder's spelling when it completed.
    EXPECT_EQ(box->text().toStdString(), folder.path() + "/P");
    EXPECT_TRUE(box->selectedText().isEmpty());
}

// Names are not all ASCII: the completed part selected is counted in the
// box's characters, so that typing on replaces exactly it.
TEST_F(FolderPickers, CompletingANameWithAccentsSelectsJustTheCompletedPart) {
    fs::create_directory(folder.file("Mélodies à deux"));
    pui::CDirDialog dialog(folder.path(), "", nullptr);
    dialog.show();
    QLineEdit* box = dialog.FolderBox();
    box->clear();
    box->setFocus();
    // After "m" three folders fit, Music, Mixes and the accented one, so the box completes nothing
    // until the next letter.
    QTest::keyClicks(box, QString::fromStdString(folder.path() + "/m"));
    // The key event carries its text explicitly, as that text is what a line edit inserts.
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
    EXPECT_EQ(box->text().toStdString(), folder.file("Mélodies à deux"));
    // The letter é is two bytes in UTF-8 but one character in the box. A selection counted in
    // bytes would start one place late and leave the "l" unselected.
    EXPECT_EQ(box->selectedText().toStdString(), "lodies à deux");

    QTest::keyClicks(box, "x");
    EXPECT_EQ(box->text().toStdString(), folder.path() + "/Méx");
}

TEST_F(FolderPickers, ChooseAsksBeforeMakingAMissingFolderAndTakesFilesAsTheyAre) {
    // Neither "new" nor "deeper" exists, so a Yes has to create both levels.
    const std::string missing = folder.file("new/deeper");
    {
        ui.reply = pui::BoxReply::No;
        pui::CDirDialog dialog(folder.path(), "", nullptr);
        dialog.show();
        dialog.FolderBox()->setText(QString::fromStdString(missing));
        // Here the real button is clicked, which also proves that it is wired to its action; the
        // later blocks call OnChoose directly.
        pui::findControl<QPushButton>(&dialog, pui::CDirDialog::kChooseId)->click();
        EXPECT_TRUE(dialog.isVisible()) << "No leaves the dialog open";
        EXPECT_FALSE(fs::exists(missing));
    }
    ASSERT_EQ(ui.boxes,
              std::vector<std::string>{
                  "ask " + missing + "\nThis folder does not exist.\n\nDo you want to create it?"});
    {
        ui.reply = pui::BoxReply::Yes;
        pui::CDirDialog dialog(folder.path(), "", nullptr);
        dialog.show();
        // The slash at the end does not hinder the creation and is still there in the path handed
        // back.
        dialog.FolderBox()->setText(QString::fromStdString(missing + "/"));
        dialog.OnChoose();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(fs::is_directory(missing));
        EXPECT_EQ(dialog.Path(), missing + "/");
    }
    {
        pui::CDirDialog dialog(folder.path(), "", nullptr);
        dialog.show();
        dialog.FolderBox()->setText("Proposal.txt"); // relative to the listed folder
        dialog.OnChoose();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Path(), folder.file("Proposal.txt"));
    }
}

TEST_F(FolderPickers, ReturnGoesIntoTheTypedFolderAndCreatesItWhenAsked) {
    pui::CDirDialog dialog(folder.path(), "", nullptr);
    dialog.show();
    const std::string wanted = folder.file("Takes");
    dialog.FolderBox()->setText(QString::fromStdString(wanted));
    // The Yes given in SetUp answers the question about the missing folder.
    QTest::keyClick(dialog.FolderBox(), Qt::Key_Return);
    EXPECT_TRUE(fs::is_directory(wanted));
    EXPECT_TRUE(dialog.isVisible()) << "Return navigates, it does not choose";
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), wanted);
    // The box ends in a slash once the dialog has moved, ready for the name of a folder below.
    EXPECT_EQ(dialog.FolderBox()->text().toStdString(), wanted + "/");
}

TEST_F(FolderPickers, NewFolderNamesThatCannotBeFoldersAreRefused) {
    struct Case {
        std::string name;
        bool refused;
    };
    const Case cases[] = {{".", true},    {"..", true},  {"a:b", true},   {"a/b", true},
                          {"a\\b", true}, {"a*?", true}, {"Mix 2", false}};
    // The function returns the message to show, or nothing for a usable name, so having a value
    // means refused.
    for (const Case& c : cases)
        EXPECT_EQ(pui::NewFolderNameProblem(c.name).has_value(), c.refused) << c.name;
    // Names made of dots and names with forbidden characters get different messages; both quote
    // the name between angle brackets.
    EXPECT_EQ(*pui::NewFolderNameProblem(".."),
              "Please enter a valid folder name. Name <..> can not be used as a folder name.");
    EXPECT_EQ(*pui::NewFolderNameProblem("a|b"),
              "Please enter a valid folder name. Name <a|b> contains invalid character(s)");
}

// Folder names may come with a delivery: the dialog shows the path as text.
TEST_F(FolderPickers, TheNewFolderDialogShowsThePathAsText) {
    // The path holds markup and a right-to-left override. The literal is split before the 3
    // because a hex escape would otherwise take that digit in as well.
    const std::string path = "/home/ann/<b>Mix</b>/take\xE2\x80\xAE"
                             "3";
    pui::CSwNewFolderDlg dialog(path, nullptr);
    auto* label = pui::findControl<QLabel>(&dialog, pui::CSwNewFolderDlg::kCurrentFolderId);
    ASSERT_NE(label, nullptr);
    // A QLabel left at its default format would recognise the tags and show "Mix" in bold instead
    // of the real name.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text().toStdString(), "/home/ann/<b>Mix</b>/take\xEF\xBF\xBD"
                                           "3");
}

TEST_F(FolderPickers, TheBrowsersNewFolderButtonMakesTheTrimmedFolderAndSelectsIt) {
    pui::CSwBrowseForFolder browse(nullptr);
    browse.m_title = "Please select a folder for this delivery";
    browse.m_initialFolder = folder.file("Music");
    fs::create_directory(folder.file("Music/Drums"));
    fs::create_directory(folder.file("Music/Vocals"));
    // Noted while the dialog is up, because it is gone by the time Browse returns.
    bool refusedFirst = false;
    // The answer has to be arranged before Browse is called, since Browse returns only when the
    // browser has closed.
    WhenModal([&](QWidget& browser) {
        auto* newFolder =
            pui::findControl<QPushButton>(&browser, pui::CSwBrowseForFolder::kNewFolderId);
        ASSERT_NE(newFolder, nullptr);
        // The same holds one level down: the press on New Folder does not return until that dialog
        // is closed, so its answer is arranged first.
        WhenModal(
            [&](QWidget& dialog) {
                EXPECT_EQ(dialog.windowTitle(), "Create New Folder");
                EXPECT_EQ(pui::findControl<QLabel>(&dialog, pui::CSwNewFolderDlg::kCurrentFolderId)
                              ->text()
                              .toStdString(),
                          folder.file("Music"));
                auto* name = pui::findControl<QLineEdit>(&dialog, pui::CSwNewFolderDlg::kNameId);
                auto* buttons = dialog.findChild<QDialogButtonBox*>();
                // The name is refused with a message box, the single one counted at the end of the
                // test.
                name->setText("..");
                buttons->button(QDialogButtonBox::Ok)->click();
                refusedFirst = dialog.isVisible();
                name->setText("  Session 3  ");
                EXPECT_TRUE(vsm::test::SaveScreenshot(dialog, "create-new-folder"));
                buttons->button(QDialogButtonBox::Ok)->click();
                // Back in the browser: choose what the button selected.
                QTimer::singleShot(0, &browser, [&browser] {
                    auto* list = browser.findChild<QAbstractItemView*>("listView");
                    // The file list is filled in the background, so the test waits until Drums,
                    // Vocals and the new Session 3 are all there.
                    EXPECT_TRUE(QTest::qWaitFor([list] {
                        return list && list->model()->rowCount(list->rootIndex()) == 3;
                    }));
                    EXPECT_TRUE(vsm::test::SaveScreenshot(browser, "folder-browser"));
                    static_cast<QDialog&>(browser).accept();
                });
            },
            &browser);
        QTest::mousePress(newFolder, Qt::LeftButton);
        QTest::mouseRelease(newFolder, Qt::LeftButton);
    });
    ASSERT_TRUE(browse.Browse());
    EXPECT_TRUE(refusedFirst) << "a refused name leaves the dialog open";
    EXPECT_EQ(browse.Path(), folder.file("Music/Session 3"));
    EXPECT_TRUE(fs::is_directory(folder.file("Music/Session 3")));
    EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(FolderPickers, TheServicesFolderQuestionIsTheBrowserWithNewFolder) {
    // The recording service would answer in place of a real dialog, so it is taken out for this
    // test.
    pui::setUiService(nullptr); // the Qt service
    WhenModal([](QWidget& browser) {
        EXPECT_EQ(browser.windowTitle(), "Please select a folder for this delivery");
        EXPECT_NE(pui::findControl<QPushButton>(&browser, pui::CSwBrowseForFolder::kNewFolderId),
                  nullptr);
        static_cast<QDialog&>(browser).accept();
    });
    // Accepting at once, with nothing else selected, gives back the folder the browser started in.
    EXPECT_EQ(pui::uiService().ChooseFolder("Please select a folder for this delivery",
                                            folder.file("Music")),
              folder.file("Music"));
}

// Without a folder to start from, the browser opens where the program was
// started, as the other choosers do, and Choose at once takes that folder.
TEST_F(FolderPickers, TheBrowserStartsInTheStartFolder) {
    // The working folder belongs to the whole process. It is put back before anything is checked,
    // as a failing assertion would leave the test early with the process still in the temporary
    // folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path());
    pui::CSwBrowseForFolder browse(nullptr);
    std::string shown;
    WhenModal([&shown](QWidget& browser) {
        shown = static_cast<QFileDialog&>(browser).directory().absolutePath().toStdString();
        static_cast<QDialog&>(browser).accept();
    });
    const bool chosen = browse.Browse();
    fs::current_path(before);
    EXPECT_EQ(shown, folder.path());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(browse.Path(), folder.path());
}

TEST_F(FolderPickers, BrowseIsFalseWithoutItsRootAndWhenCancelled) {
    // No answer is arranged here: Browse has to give up before it opens a window, or it would wait
    // for one.
    pui::CSwBrowseForFolder missingRoot(nullptr);
    missingRoot.m_root = folder.file("gone");
    EXPECT_FALSE(missingRoot.Browse());

    pui::CSwBrowseForFolder cancelled(nullptr);
    cancelled.m_root = folder.path();
    WhenModal([](QWidget& browser) { static_cast<QDialog&>(browser).reject(); });
    EXPECT_FALSE(cancelled.Browse());
}

// The window the browser belongs to goes while the browser and its New
// Folder dialog are up (a shutdown closing it): both go with it, nothing is
// made, and the browse answers as cancelled.
TEST_F(FolderPickers, BrowseEndsAsCancelledWhenItsOwnerGoesMeanwhile) {
    // The owner is on the heap because it is deleted while Browse is still running; the QPointer
    // turns null when that happens.
    auto* owner = new QWidget;
    const QPointer<QWidget> watched(owner);
    pui::CSwBrowseForFolder browse(owner);
    browse.m_initialFolder = folder.file("Music");
    WhenModal([&](QWidget& browser) {
        WhenModal(
            [&](QWidget& dialog) {
                pui::findControl<QLineEdit>(&dialog, pui::CSwNewFolderDlg::kNameId)
                    ->setText("Session 4");
                // The deletion waits until control is back in the event loop, so the owner does
                // not vanish underneath this callback. The name typed above was never confirmed,
                // hence no Session 4.
                owner->deleteLater();
            },
            &browser);
        // The button acts when pressed, and is gone once that returns.
        QTest::mousePress(
            pui::findControl<QPushButton>(&browser, pui::CSwBrowseForFolder::kNewFolderId),
            Qt::LeftButton);
    });
    EXPECT_FALSE(browse.Browse());
    EXPECT_TRUE(watched.isNull());
    EXPECT_FALSE(fs::exists(folder.file("Music/Session 4")));
}

} // namespace
