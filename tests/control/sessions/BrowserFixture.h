#pragma once

// Shared by the browser tests: a recording host in place of the control
// services and the main frame, a user-interface service that answers boxes,
// and view documents written as the server would send them.
#include "control/sessions/SessionPrefs.h"
#include "control/sessions/VsmNode.h"
#include "control/sessions/windows/BrowserHost.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/TempFolder.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vsm::test {

using Calls = std::vector<std::string>;

class RecordingBrowserHost : public sessions::IBrowserHost {
public:
    // Only a reference is kept, so the list has to outlive the host.
    explicit RecordingBrowserHost(Calls& calls) : m_calls(calls) {}

    void RequestFolderView(int32_t folderId) override {
        Record("view " + std::to_string(folderId));
    }
    void CreateProjectFolder(const std::string& name, int32_t parent, int32_t flag) override {
        Record("create folder " + name + " " + std::to_string(parent) + " " + std::to_string(flag));
    }
    void SetEncryptNewSession(bool encrypt) override {
        Record(std::string("encrypt ") + (encrypt ? "on" : "off"));
    }
    void CreateSession(const std::string& name, int32_t folder, int32_t sampleRate,
                       int32_t bitDepth) override {
        // Tests compare these lines as whole strings, so their wording is part of the fixture's
        // contract. A session "Mix" in folder 101 with the values 2 and 2 gives "create session
        // Mix in 101 2/2".
        Record("create session " + name + " in " + std::to_string(folder) + " " +
               std::to_string(sampleRate) + "/" + std::to_string(bitDepth));
        // The exception comes after the line is recorded, so a test can see that the request was
        // made and then failed.
        if (failCreate)
            throw std::runtime_error("refused");
    }
    void CancelRequest() override { Record("cancel request"); }
    void GoToSession(int32_t sessionId) override { Record("go " + std::to_string(sessionId)); }
    void RequestUrl(int32_t nodeId, int32_t urlType) override {
        Record("url " + std::to_string(nodeId) + " " + std::to_string(urlType));
    }
    void ClearBrowser() override { Record("browser gone"); }
    QMenu* FillFavoritesMenu() override { return Fill(false); }
    QMenu* FillProjectFavoritesMenu() override { return Fill(true); }
    QMenu* FillRecentSessionsMenu() override {
        // This menu is shared with the favourites, and clearing it removes their fixed items too.
        // The next Fill() takes out "recent", finds the menu empty and adds the fixed items again.
        m_menu.clear();
        platform::ui::setControlId(m_menu.addAction("recent"), 32812);
        return &m_menu;
    }
    void JoinRecentSession(int command) override {
        Record("join recent " + std::to_string(command));
    }
    int TrackPopupMenu(QMenu* menu, const QPoint&) override {
        // The hook runs before the chosen item is looked up, so changes it makes to the menu are
        // seen below. If no item carries chosenCommand, nothing is recorded, but the number is
        // still returned.
        if (duringPopup)
            duringPopup();
        for (QAction* action : menu->actions())
            if (platform::ui::controlId(action) == chosenCommand)
                Record(std::string("menu ") + (action->isEnabled() ? "enabled " : "grayed ") +
                       action->text().toStdString());
        return chosenCommand;
    }
    void OpenPermissions(int32_t id, int32_t kind, const std::string& name) override {
        Record("permissions " + std::to_string(id) + " " + std::to_string(kind) + " " + name);
    }

    int chosenCommand = 0;
    bool failCreate = false;
    // Runs while a pop-up menu is open, as events do in its loop.
    std::function<void()> duringPopup;

private:
    // Like the main window's menu, the fixed items stay while the favourites
    // are rebuilt.
    QMenu* Fill(bool projectsOnly) {
        // actions() returns a list of its own, so taking items out of the menu does not disturb
        // the loop.
        for (QAction* action : m_menu.actions())
            if (platform::ui::controlId(action) != 32900 &&
                platform::ui::controlId(action) != 32901)
                m_menu.removeAction(action);
        if (m_menu.actions().isEmpty()) {
            platform::ui::setControlId(m_menu.addAction("&Add to favorites"), 32900);
            platform::ui::setControlId(m_menu.addAction("&Remove from favorites..."), 32901);
        }
        // Favourites are counted from 1, while the command number moves on only when an item is
        // added. With kinds 1, 2, 1 and projectsOnly set, the first gets 32851 and the third
        // 32852.
        if (CSessionPrefs* prefs = GetSessionPrefs())
            for (int i = 1, command = 32851; i <= prefs->GetFavoriteCount(); ++i)
                if (!projectsOnly || prefs->GetFavorite(i)->kind == 1)
                    platform::ui::setControlId(
                        m_menu.addAction(QString::fromStdString(prefs->GetFavorite(i)->name)),
                        command++);
        return &m_menu;
    }
    void Record(const std::string& call) { m_calls.push_back(call); }

    Calls& m_calls;
    QMenu m_menu;
};

class BrowserUiService : public platform::ui::IUiService {
public:
    explicit BrowserUiService(Calls& calls) : m_calls(calls) {}
    void Tell(const std::string& text, const std::string& caption, platform::ui::BoxIcon) override {
        // An empty caption is left out together with its colon: the line is "box text" without one
        // and "box caption: text" with one.
        m_calls.push_back("box " + (caption.empty() ? "" : caption + ": ") + text);
        if (duringBox)
            duringBox();
    }
    platform::ui::BoxReply Ask(const std::string& text, const std::string&, platform::ui::BoxChoice,
                               platform::ui::BoxIcon) override {
        m_calls.push_back("ask " + text);
        if (duringBox)
            duringBox();
        // The answer is read after the hook has run, so duringBox can still change it.
        return reply;
    }
    std::optional<std::string> ChooseSaveFile(const platform::ui::SaveFileRequest&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    platform::ui::BoxReply reply = platform::ui::BoxReply::Ok;
    // Runs while a box is open, as events do in its loop.
    std::function<void()> duringBox;

private:
    Calls& m_calls;
};

inline std::string LoggedOnAsAnn() {
    return "ann";
}

// One view element's attributes as the server writes them.
inline std::string FolderElement(const std::string& name, int32_t id, const std::string& creator,
                                 bool isPublic) {
    // Texts go in unescaped, so names must not contain characters that XML reserves, such as & or
    // a quotation mark. All four rights are granted here; folders differ only in name, id, creator
    // and the public mark.
    return "<project name=\"" + name + "\" id=\"" + std::to_string(id) + "\" creatorName=\"" +
           creator + "\" creationDate=\"8257553.1056816\" lastModDate=\"8257554.1056817\" " +
           "notes=\"Rehearsals\" public=\"" + (isPublic ? "1" : "0") +
           "\" read=\"1\" write=\"1\" delete=\"1\" create=\"1\" isKova=\"0\"/>";
}

inline std::string SessionElement(const std::string& name, int32_t id, const std::string& creator,
                                  bool writable, bool empty,
                                  const std::vector<std::string>& contributors) {
    // The size is larger than 32 bits can hold, so a reader that cuts it down will show a wrong
    // number.
    std::string text =
        "<session name=\"" + name + "\" id=\"" + std::to_string(id) +
        "\" sampleRate=\"2\" bitDepth=\"2\" application=\"Tracker 5\" " + "creatorName=\"" +
        creator + "\" creationDate=\"8257553.1056816\" lastModDate=\"8257553.1056816\" " +
        "notes=\"Keep it loud\" size=\"5000000000\" read=\"1\" write=\"" + (writable ? "1" : "0") +
        "\" delete=\"1\" create=\"0\" empty=\"" + (empty ? "1" : "0") + "\" encrypted=\"0\">";
    for (const std::string& contributor : contributors)
        text += "<contributor name=\"" + contributor + "\"/>";
    return text + "</session>";
}

class BrowserTest : public ::testing::Test {
protected:
    BrowserTest() : m_host(m_calls), m_ui(m_calls) {
        SetLogonUserNameSource(LoggedOnAsAnn);
        platform::ui::setUiService(&m_ui);
        if (CSessionPrefs* prefs = GetSessionPrefs()) {
            // The preferences are reached through a global function and may still hold entries
            // from an earlier test, which would turn up in the menus.
            prefs->ClearFavorites();
            prefs->ClearRecentSessions();
        }
    }
    ~BrowserTest() override {
        // This runs before the members are destroyed, so the global pointer is reset while m_ui
        // still exists.
        platform::ui::setUiService(nullptr);
        SetLogonUserNameSource(nullptr);
    }

    // The root: ann's folder, bob's folder, a public one.
    std::string RootView() {
        return Write("root.xml",
                     "<project name=\"Projects\" id=\"0\" creatorName=\"\" public=\"1\">" +
                         FolderElement("Band", 101, "ann", false) +
                         FolderElement("Demos", 102, "bob", false) +
                         FolderElement("Open", 103, "bob", true) + "</project>");
    }
    // Inside folder 101 (ann's, or bob's when othersFolder).
    std::string FolderView(bool othersFolder = false) {
        // The sessions cover three states: 11 is writable and has contributors, 12 is read-only,
        // and 13 is writable but empty. othersFolder changes only the folder's creator; the id
        // stays 101 and the same file is overwritten.
        return Write("folder.xml",
                     FolderElementOpen(othersFolder ? "bob" : "ann") +
                         SessionElement("Mix", 11, "ann", true, false, {"ann", "bob"}) +
                         SessionElement("Ro", 12, "bob", false, false, {}) +
                         SessionElement("Empty", 13, "bob", true, true, {}) + "</project>");
    }
    std::string PublicFolderView() {
        return Write("public.xml",
                     "<project name=\"Open\" id=\"103\" creatorName=\"bob\" public=\"1\">" +
                         SessionElement("Jam", 21, "bob", true, false, {"bob"}) + "</project>");
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = m_folder.file(name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }
    // Empties the record of calls and returns what it held.
    Calls Take() { return std::exchange(m_calls, {}); }

    // This is declared ahead of m_host and m_ui, which hold references to it, so it is built
    // before them and destroyed after them.
    Calls m_calls;
    RecordingBrowserHost m_host;
    BrowserUiService m_ui;
    TempFolder m_folder;

private:
    static std::string FolderElementOpen(const std::string& creator) {
        // The element is left open; the caller adds the sessions and the closing tag.
        return "<project name=\"Band\" id=\"101\" creatorName=\"" + creator + "\" public=\"0\">";
    }
};

} // namespace vsm::test
