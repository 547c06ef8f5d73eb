#pragma once

#include "shell/windows/StatusButtons.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

// The strip of picture buttons across the top of the main window: four
// buttons open the service's pages whose addresses the server hands out
// (the web targets), the logo, and the busy animation that opens the home
// page. MESSAGES blinks while messages wait. Control 136.
namespace vsm::shell {

class CVCButtonBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 54;
    static constexpr int kButtonHeight = 39;
    static constexpr int kGap = 0;
    static constexpr int kAnimationSize = 29;
    static constexpr int kLogoWidth = 81;
    static constexpr int kBarHeight = 45;

    // openUrl opens an address (count the visit or not); chatText shows a text
    // in the chat pane.
    struct Hooks {
        StatusBarLookup statusBar;
        std::function<void(const std::string& url, bool countVisit)> openUrl;
        std::function<void(const std::string& text)> chatText;
    };

    explicit CVCButtonBar(Hooks hooks, QWidget* parent = nullptr);

    void SetWebTarget(const std::string& name, const std::string& url);
    // The stored address of a target; empty when none.
    std::string WebTarget(const std::string& name) const;
    void SetMessagesAvailable(bool available);
    bool MessagesAvailable() const { return m_messagesWaiting; }
    void StartAnimation();
    void StopAnimation();
    bool IsAnimating() const { return m_animating; }
    void Reset();
    // The narrowest width the main window may have.
    static int GetMinWidth();

    // The commands of the buttons.
    void OnSessionList();
    void OnSessionDetails();
    void OnMessages();
    void OnSupport();
    void OnHomePage();

    CVCStatusButton* Button(int id) const;
    CVCStatusAnimateButton* Animation() const { return m_animation; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CVCStatusButton* MakeButton(int id, int x, const QString& text);
    void SetPictures(int id);
    void Open(const std::string& target, bool countVisit);

    Hooks m_hooks;
    std::map<int, CVCStatusButton*> m_buttons;
    std::map<int, QString> m_texts;
    CVCStatusButton* m_logo = nullptr;
    CVCStatusAnimateButton* m_animation = nullptr;
    std::map<std::string, std::string> m_targets;
    bool m_messagesWaiting = false;
    bool m_animating = false;
};

} // namespace vsm::shell
