/*
 * Builds the row of picture buttons and ties each one to a named web address. SetWebTarget stores
 * an address and enables or disables the matching control, and a click leads through its command
 * to Open, which looks the address up again and passes it to the openUrl hook. The look of a
 * button follows from its enabled state and, for MESSAGES, from the waiting flag, so SetPictures
 * has to run after either of them changes.
 */
#include "shell/windows/ButtonBar.h"

#include "platform/ui/ControlIds.h"
#include "shell/windows/Pictures.h"

namespace vsm::shell {
namespace {

constexpr int kButtonBarId = 136;
constexpr int kSessionListId = 61204;
constexpr int kMessagesId = 1017;
constexpr int kSessionDetailsId = 61205;
constexpr int kSupportId = 61207;
constexpr int kLogoId = 1024;
constexpr int kMinWidthExtra = 87;

constexpr char kProjects[] = "MYVESMAR";
constexpr char kHome[] = "VESMARNETWORK";
constexpr char kHelp[] = "HELP";
constexpr char kMessages[] = "MESSAGES";
constexpr char kSessionDetails[] = "THISSTUDIO";

constexpr char kMessagesAvailableText[] = "\r\n Messages available on server!\r\n\r\n";

// The button each target enables; 0 for the animation.
int ButtonOfTarget(const std::string& name) {
    if (name == kProjects)
        return kSessionListId;
    if (name == kMessages)
        return kMessagesId;
    if (name == kSessionDetails)
        return kSessionDetailsId;
    if (name == kHelp)
        return kSupportId;
    return 0;
}

} // namespace

CVCButtonBar::CVCButtonBar(Hooks hooks, QWidget* parent)
    : QWidget(parent), m_hooks(std::move(hooks)) {
    platform::ui::setControlId(this, kButtonBarId);
    setObjectName("buttonBar");
    setAutoFillBackground(true);
    // The buttons stand side by side from the left at x = 0, 54, 108 and 162.
    int x = 0;
    for (const auto& [id, text] :
         std::initializer_list<std::pair<int, const char*>>{{kSessionListId, "SESSION LIST"},
                                                            {kSessionDetailsId, "SESSION DETAILS"},
                                                            {kMessagesId, "MESSAGES"},
                                                            {kSupportId, "SUPPORT"}}) {
        MakeButton(id, x, text);
        x += kButtonWidth + kGap;
    }
    // Button() finds these ids only after the loop above has made them.
    connect(Button(kSessionListId), &QAbstractButton::clicked, this, &CVCButtonBar::OnSessionList);
    connect(Button(kSessionDetailsId), &QAbstractButton::clicked, this,
            &CVCButtonBar::OnSessionDetails);
    connect(Button(kMessagesId), &QAbstractButton::clicked, this, &CVCButtonBar::OnMessages);
    connect(Button(kSupportId), &QAbstractButton::clicked, this, &CVCButtonBar::OnSupport);

    m_logo = new CVCStatusButton(kLogoId, m_hooks.statusBar, this);
    m_logo->resize(kLogoWidth, kButtonHeight);
    m_logo->SetBitmap(pictures::Logo(), kLogoWidth, kButtonHeight);
    m_logo->setEnabled(false);

    m_animation = new CVCStatusAnimateButton(m_hooks.statusBar, pictures::AnimationFrames(), this);
    m_animation->resize(kAnimationSize, kAnimationSize);
    connect(m_animation, &CVCStatusAnimateButton::clicked, this, &CVCButtonBar::OnHomePage);
    // The four buttons start disabled; each becomes usable when SetWebTarget brings it a non-empty
    // address.
    for (const auto& [id, button] : m_buttons) {
        button->setEnabled(false);
        SetPictures(id);
    }
    resize(GetMinWidth(), kBarHeight);
}

// Enters the button in m_buttons and its text in m_texts under the same id. SetPictures relies on
// both, since it draws the picture from the stored text.
CVCStatusButton* CVCButtonBar::MakeButton(int id, int x, const QString& text) {
    auto* button = new CVCStatusButton(id, m_hooks.statusBar, this);
    button->setText(text);
    button->setAccessibleName(text);
    button->setGeometry(x, 0, kButtonWidth, kButtonHeight);
    m_buttons[id] = button;
    m_texts[id] = text;
    return button;
}

CVCStatusButton* CVCButtonBar::Button(int id) const {
    const auto found = m_buttons.find(id);
    return found == m_buttons.end() ? nullptr : found->second;
}

void CVCButtonBar::SetPictures(int id) {
    CVCStatusButton* button = Button(id);
    if (!button)
        return;
    const QString& text = m_texts[id];
    // Waiting messages take precedence over the enabled state: the pair is then Blink and Hot
    // instead of Hot and Normal or Disabled.
    if (id == kMessagesId && m_messagesWaiting) {
        button->SetBitmaps(pictures::ButtonPicture(text, pictures::ButtonLook::Blink),
                           pictures::ButtonPicture(text, pictures::ButtonLook::Hot));
        return;
    }
    // Read at the time of the call, so setEnabled must come first or the button keeps the picture
    // of its former state.
    const bool enabled = button->isEnabled();
    button->SetBitmaps(pictures::ButtonPicture(text, pictures::ButtonLook::Hot),
                       pictures::ButtonPicture(text, enabled ? pictures::ButtonLook::Normal
                                                             : pictures::ButtonLook::Disabled));
}

// Stores the address of a known target and switches its control. An empty address is stored too
// and disables the control, which is how a target is withdrawn.
void CVCButtonBar::SetWebTarget(const std::string& name, const std::string& url) {
    const int id = ButtonOfTarget(name);
    // ButtonOfTarget answers 0 for the home page and for unknown names alike; the second test lets
    // the home page through, and unknown names are not stored.
    if (id == 0 && name != kHome) {
        update();
        return;
    }
    m_targets[name] = url;
    if (id != 0) {
        Button(id)->setEnabled(!url.empty());
        SetPictures(id);
    } else {
        m_animation->setEnabled(!url.empty());
    }
    update();
}

std::string CVCButtonBar::WebTarget(const std::string& name) const {
    const auto found = m_targets.find(name);
    return found == m_targets.end() ? std::string() : found->second;
}

void CVCButtonBar::SetMessagesAvailable(bool available) {
    CVCStatusButton* messages = Button(kMessagesId);
    if (available) {
        // The flag must be set before SetPictures, which chooses the blinking pair by it.
        m_messagesWaiting = true;
        SetPictures(kMessagesId);
        messages->StartBlinking();
        if (m_hooks.chatText)
            m_hooks.chatText(kMessagesAvailableText);
    } else {
        messages->StopBlinking();
        // Cleared before SetPictures so that the button returns to the look of its enabled state.
        m_messagesWaiting = false;
        SetPictures(kMessagesId);
    }
}

void CVCButtonBar::StartAnimation() {
    // A repeated start leaves the running animation alone instead of calling Play again.
    if (m_animating)
        return;
    m_animation->Play();
    m_animating = true;
}

void CVCButtonBar::StopAnimation() {
    m_animation->Stop();
    m_animating = false;
}

// Disables the four buttons and shows the animation's first frame. The stored addresses stay in
// m_targets; the next SetWebTarget with a non-empty address enables a button again.
void CVCButtonBar::Reset() {
    m_animation->ShowFirstFrame();
    for (const auto& [id, button] : m_buttons) {
        button->setEnabled(false);
        SetPictures(id);
    }
}

// 29 + 4 * (54 + 0) + 87 = 332.
int CVCButtonBar::GetMinWidth() {
    return kAnimationSize + 4 * (kButtonWidth + kGap) + kMinWidthExtra;
}

void CVCButtonBar::resizeEvent(QResizeEvent*) {
    // At the minimum width of 332 the animation stands at x = 299 and y = 5, and the logo at 299 -
    // 81 - 2 = 216, exactly where the four buttons end. A narrower bar would push the logo over
    // SUPPORT.
    m_animation->move(width() - kAnimationSize - 4, (kButtonHeight - kAnimationSize) / 2);
    m_logo->move(m_animation->x() - kLogoWidth - 2, 0);
}

// Does nothing when the target has no address, so the commands may be called at any time, whatever
// the state of their buttons.
void CVCButtonBar::Open(const std::string& target, bool countVisit) {
    const std::string url = WebTarget(target);
    if (!url.empty() && m_hooks.openUrl)
        m_hooks.openUrl(url, countVisit);
}

void CVCButtonBar::OnSessionList() {
    Open(kProjects, false);
}

void CVCButtonBar::OnSessionDetails() {
    Open(kSessionDetails, true);
}

void CVCButtonBar::OnMessages() {
    // Stops the blinking first, and does so even when no address is stored for the page.
    SetMessagesAvailable(false);
    Open(kMessages, false);
}

void CVCButtonBar::OnSupport() {
    Open(kHelp, false);
}

void CVCButtonBar::OnHomePage() {
    Open(kHome, false);
}

} // namespace vsm::shell
