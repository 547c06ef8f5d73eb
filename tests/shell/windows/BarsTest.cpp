// The status bar's precedence (hover over status over title, the hover after
// 250 ms), its height from its font, and the button bar's web targets,
// blinking and animation.
#include "foundation/Preferences.h"
#include "shell/windows/ButtonBar.h"
#include "shell/windows/StatusBar.h"
#include "shell/windows/WindowState.h"
#include "tests/support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using vsm::shell::CVCButtonBar;
using vsm::shell::CVCStatusBar;

// A hover timer the test fires.
class FakeHoverTimer final : public vsm::shell::HoverTimer {
public:
    // Kept outside the timer because the status bar owns the timer through a unique_ptr; the
    // fixture can still read and fire the state. An empty fired means that no hover is waiting.
    struct State {
        std::function<void()> fired;
        int interval = 0;
        bool refuse = false;
    };
    explicit FakeHoverTimer(State& state) : m_state(state) {}
    // A refused start leaves the interval and the callback as they were, so a test can tell it
    // from a start that was accepted.
    bool Start(int milliseconds, std::function<void()> fired) override {
        if (m_state.refuse)
            return false;
        m_state.interval = milliseconds;
        m_state.fired = std::move(fired);
        return true;
    }
    // Dropping the callback is what lets a test see a cancelled hover. The interval keeps its last
    // value.
    void Stop() override { m_state.fired = nullptr; }

private:
    State& m_state;
};

class StatusBarTest : public ::testing::Test {
protected:
    // The button bar gets a function that yields the status bar, not the bar itself, because
    // m_status is constructed after m_buttons. SetButtonBar then closes the circle once both
    // exist.
    StatusBarTest()
        : m_buttons({[this] { return &m_status; }, nullptr, nullptr}),
          m_status(nullptr, std::make_unique<FakeHoverTimer>(m_timer)) {
        m_status.SetButtonBar(&m_buttons);
        m_status.resize(300, 22);
    }
    // The callback is taken out of the state before it runs, as with a one-shot timer, so a
    // callback that starts the timer again is not wiped afterwards. If nothing waits, the
    // assertion ends this helper and records the failure, but the calling test goes on.
    void Fire() {
        ASSERT_TRUE(m_timer.fired) << "no hover waits";
        auto fired = std::exchange(m_timer.fired, nullptr);
        fired();
    }
    std::string Shown() const { return m_status.Shown().toStdString(); }

    // Declared first so that it is destroyed last: the timer inside m_status refers to it.
    FakeHoverTimer::State m_timer;
    CVCButtonBar m_buttons;
    CVCStatusBar m_status;
};

TEST_F(StatusBarTest, HoverThenStatusThenTitle) {
    m_status.SetSessionTitle("Band:  Take 1");
    EXPECT_EQ(Shown(), "Band:  Take 1");
    // The first hover takes the delayed path: the label keeps the title until the timer's callback
    // runs.
    m_status.ShowHover("Send Chat Text");
    EXPECT_EQ(Shown(), "Band:  Take 1") << "the hover waits for its timer";
    EXPECT_EQ(m_timer.interval, 250);
    Fire();
    EXPECT_EQ(Shown(), "Send Chat Text");
    m_status.ShowHover("List Users for Private Chat");
    EXPECT_EQ(Shown(), "List Users for Private Chat") << "once shown, the next hover is at once";
    m_status.SetSessionTitle("Band:  Take 2");
    EXPECT_EQ(Shown(), "List Users for Private Chat") << "the hover keeps the label";
    // Ending the hover also ends the immediate mode. The title set while the hover was showing was
    // stored, so the label now shows Take 2 and not Take 1.
    m_status.ClearHover();
    EXPECT_EQ(Shown(), "Band:  Take 2");
    m_status.SetStatusText("Posting", true);
    EXPECT_EQ(Shown(), "Posting");
    EXPECT_TRUE(m_status.IsBusy()) << "a busy text plays the animation";
    m_status.ShowHover("Send Chat Text");
    // Fire fails when nothing waits, so this also proves that the hover after a ClearHover goes
    // through the delay again.
    Fire();
    m_status.ClearHover();
    EXPECT_EQ(Shown(), "Posting") << "after a hover, the status text before the title";
    m_status.SetStatusText("", false);
    EXPECT_EQ(Shown(), "") << "an empty status text blanks the label";
    EXPECT_FALSE(m_status.IsBusy());
    // A title equal to the stored one is no change and leaves the blank label alone. Take 3 below
    // differs, so it is shown.
    m_status.SetSessionTitle("Band:  Take 2");
    EXPECT_EQ(Shown(), "") << "the same title does not come back";
    m_status.SetSessionTitle("Band:  Take 3");
    EXPECT_EQ(Shown(), "Band:  Take 3");
}

TEST_F(StatusBarTest, MovingOnWithinTheDelayShowsNothing) {
    m_status.SetSessionTitle("title");
    m_status.ShowHover("first");
    // A second hover during the wait cancels the first and starts no wait of its own. It takes a
    // third call to start the timer afresh, which is why "second" is asked for twice.
    m_status.ShowHover("second");
    EXPECT_FALSE(m_timer.fired) << "the pending hover was dropped";
    EXPECT_FALSE(m_status.HoverPending());
    EXPECT_EQ(Shown(), "title");
    m_status.ShowHover("second");
    Fire();
    EXPECT_EQ(Shown(), "second");
}

// With refuse set, Start returns false and the bar must not wait for a callback that will never
// come. The label goes from "title" to blank, which shows that an empty text counts as a hover and
// does not fall back to the title.
TEST_F(StatusBarTest, EmptyHoverTextBlanksAndATimerThatCannotRunShowsAtOnce) {
    m_status.SetSessionTitle("title");
    m_timer.refuse = true;
    m_status.ShowHover("");
    EXPECT_EQ(Shown(), "") << "a control without a text blanks the label";
    m_status.Reset();
    EXPECT_EQ(Shown(), "") << "a reset clears the hover and the title";
}

// An 8-point font is 11 pixels high at 96 dots per inch (its font record
// says -11): the bar is 11 + 2 + 5 = 18 pixels high.
TEST(StatusBarHeight, FollowsTheFontRecordsHeight) {
    // Point sizes scale with the resolution: 8 * 96 / 72 is 10.67, rounded to 11, and 8 * 120 / 72
    // is 13.33, rounded to 13. Pixel sizes do not, so 11 pixels stay 11 at 120 dots per inch. The
    // space added to the font is not constant: it is 6 for a height of 4, 7 for 11, 8 for 13 and 9
    // for 16.
    const struct {
        double points;
        int pixels;
        int dotsPerInch;
        int logFontHeight;
        int barHeight;
    } cases[] = {
        {8, 0, 96, -11, 18},  {12, 0, 96, -16, 25},  {8, 0, 120, -13, 21},
        {0, 11, 96, -11, 18}, {0, 11, 120, -11, 18}, {0, 4, 96, -4, 10},
    };
    for (const auto& entry : cases) {
        QFont font;
        // A pixel size of 0 in the table means that the row gives points. A QFont holds one of the
        // two, so setting both would lose the first.
        if (entry.pixels > 0)
            font.setPixelSize(entry.pixels);
        else
            font.setPointSizeF(entry.points);
        SCOPED_TRACE(font.toString().toStdString() + " at " + std::to_string(entry.dotsPerInch));
        EXPECT_EQ(CVCStatusBar::LogFontHeight(font, entry.dotsPerInch), entry.logFontHeight);
        EXPECT_EQ(CVCStatusBar::PreferredHeightFor(entry.logFontHeight), entry.barHeight);
    }
    EXPECT_EQ(CVCStatusBar::PreferredHeightFor(11), 18) << "the sign does not count";
}

TEST(StatusBarHeight, FollowsTheLabelFont) {
    CVCStatusBar bar;
    // Before any label font is set the bar answers with a fixed height.
    EXPECT_EQ(bar.GetPreferredHeight(), CVCStatusBar::kHeightWithoutFont);
    const std::pair<int, int> cases[] = {{11, 18}, {8, 15}, {16, 25}};
    for (const auto& [pixels, height] : cases) {
        QFont font;
        font.setPixelSize(pixels);
        // Setting the font also resizes the bar itself, so height() follows without a layout pass.
        bar.SetLabelFont(font);
        EXPECT_EQ(bar.GetPreferredHeight(), height) << pixels;
        EXPECT_EQ(bar.height(), height);
    }
}

class ButtonBarTest : public ::testing::Test {
protected:
    // The bar reaches the outside through three hooks: one for the status bar, absent here, one
    // that opens a page and one that writes to the chat. The count flag is folded into the
    // recorded address as " counted", so one string comparison checks both arguments.
    ButtonBarTest()
        : m_bar({[] { return nullptr; },
                 [this](const std::string& url, bool count) {
                     m_opened.push_back(url + (count ? " counted" : ""));
                 },
                 [this](const std::string& text) { m_chat.push_back(text); }}) {}

    CVCButtonBar m_bar;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_chat;
};

TEST_F(ButtonBarTest, WebTargetsEnableTheirButtonsAndOpenTheirPages) {
    EXPECT_EQ(CVCButtonBar::GetMinWidth(), 332);
    // No address has been set yet, so the four buttons that depend on one start disabled.
    for (int id : {61204, 61205, 1017, 61207})
        EXPECT_FALSE(m_bar.Button(id)->isEnabled()) << id;
    // A button of 0 marks a target that has a command but no button to check. THISSTUDIO is the
    // one row whose page is opened with the count flag.
    const struct {
        const char* target;
        int button;
        std::function<void()> command;
        const char* opened;
    } cases[] = {
        {"MYVESMAR", 61204, [this] { m_bar.OnSessionList(); }, "https://p.example/projects"},
        {"THISSTUDIO", 61205, [this] { m_bar.OnSessionDetails(); },
         "https://p.example/projects counted"},
        {"MESSAGES", 1017, [this] { m_bar.OnMessages(); }, "https://p.example/projects"},
        {"HELP", 61207, [this] { m_bar.OnSupport(); }, "https://p.example/projects"},
        {"VESMARNETWORK", 0, [this] { m_bar.OnHomePage(); }, "https://p.example/projects"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.target);
        m_opened.clear();
        m_bar.SetWebTarget(entry.target, "https://p.example/projects");
        if (entry.button) {
            EXPECT_TRUE(m_bar.Button(entry.button)->isEnabled());
        }
        entry.command();
        EXPECT_EQ(m_opened, std::vector<std::string>{entry.opened});
        m_bar.SetWebTarget(entry.target, "");
        if (entry.button) {
            EXPECT_FALSE(m_bar.Button(entry.button)->isEnabled());
        }
        m_opened.clear();
        // The command is called directly, past the disabled button, so it has to check for an
        // empty address itself.
        entry.command();
        EXPECT_TRUE(m_opened.empty()) << "an empty address opens nothing";
    }
    // The loop left MYVESMAR empty. Setting the lower-case name must neither create an entry nor
    // fill that one, and both lookups below come back empty.
    m_bar.SetWebTarget("myvesmar", "https://p.example/");
    EXPECT_EQ(m_bar.WebTarget("myvesmar"), "") << "names are exact";
    EXPECT_EQ(m_bar.WebTarget("MYVESMAR"), "");
}

TEST_F(ButtonBarTest, MessagesBlinkUntilClickedAndTellTheChat) {
    m_bar.SetMessagesAvailable(true);
    EXPECT_TRUE(m_bar.Button(1017)->IsBlinking());
    // The whole list is compared, so the chat must have been told exactly once.
    EXPECT_EQ(m_chat, std::vector<std::string>{"\r\n Messages available on server!\r\n\r\n"});
    m_bar.SetWebTarget("MESSAGES", "https://p.example/m");
    EXPECT_TRUE(m_bar.Button(1017)->IsBlinking()) << "a new address keeps the blinking";
    // Opening the messages page also counts as having seen the messages: the blinking and the
    // available flag end together.
    m_bar.OnMessages();
    EXPECT_FALSE(m_bar.Button(1017)->IsBlinking());
    EXPECT_FALSE(m_bar.MessagesAvailable());
    EXPECT_EQ(m_opened, std::vector<std::string>{"https://p.example/m"});
}

TEST_F(ButtonBarTest, AnimationStartsOnceStopsAtFrameZeroAndResetKeepsItsFlag) {
    m_bar.StartAnimation();
    EXPECT_TRUE(m_bar.IsAnimating());
    EXPECT_TRUE(m_bar.Animation()->Playing());
    // Starting twice is harmless to the animation: it goes on playing, and the single stop below
    // is enough to end it.
    m_bar.StartAnimation();
    EXPECT_TRUE(m_bar.Animation()->Playing());
    m_bar.StopAnimation();
    EXPECT_FALSE(m_bar.IsAnimating());
    EXPECT_EQ(m_bar.Animation()->Frame(), 0);
    m_bar.SetWebTarget("HELP", "https://p.example/h");
    m_bar.StartAnimation();
    // Reset disables the button although its address stays stored, so after a reset the button's
    // state no longer follows from WebTarget alone.
    m_bar.Reset();
    EXPECT_TRUE(m_bar.IsAnimating()) << "a reset leaves the playing flag";
    EXPECT_FALSE(m_bar.Button(61207)->isEnabled());
    EXPECT_EQ(m_bar.WebTarget("HELP"), "https://p.example/h") << "the addresses stay";
}

} // namespace

namespace {

// A window's saved rectangle comes back onto the desktop; other forms are
// ignored.
TEST(WindowStateOfAWindow, SavedRectangleComesBackOnTheDesktop) {
    // The last argument of LoadWindowState chooses whether the size is restored too. With false
    // the window keeps its 100 by 100 and takes the saved corner; with true it also gets back 300
    // by 200.
    QWidget window;
    window.setGeometry(10, 20, 300, 200);
    vsm::shell::SaveWindowState(window, 4242);
    EXPECT_EQ(GetPreferences()->GetIndexedString("WindowState", 4242, "").rfind("3,", 0), 0u);
    window.setGeometry(50, 60, 100, 100);
    vsm::shell::LoadWindowState(window, 4242, false);
    EXPECT_EQ(window.size(), QSize(100, 100)) << "only the corner moves";
    vsm::shell::LoadWindowState(window, 4242, true);
    EXPECT_EQ(window.size(), QSize(300, 200));

    // The numbers after the first are left, top, right and bottom, so this would be a 300 by 200
    // window at 10, 20. The leading 2 makes the load leave the geometry untouched.
    GetPreferences()->SetIndexedString("WindowState", 4243, "2,10,20,310,220");
    window.setGeometry(50, 60, 100, 100);
    vsm::shell::LoadWindowState(window, 4243, true);
    EXPECT_EQ(window.geometry(), QRect(50, 60, 100, 100)) << "a first number other than 3";

    // The rectangle is 250 - (-50) = 300 wide and starts 50 pixels left of the desktop. It must be
    // shifted and not clipped: x becomes 0 and the width stays 300, not 250.
    GetPreferences()->SetIndexedString("WindowState", 4244, "3,-50,20,250,220");
    vsm::shell::LoadWindowState(window, 4244, true);
    EXPECT_EQ(window.x(), 0) << "moved onto the desktop";
    EXPECT_EQ(window.width(), 300);
}

} // namespace
