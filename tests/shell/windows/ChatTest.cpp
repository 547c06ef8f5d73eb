// The chat pane and the private chat windows between fakes: sending, the
// conversation's trim, private lines and the blinking TALKTO, the user menu,
// Undo and Redo, the chat font, and the private windows' manager.
#include "foundation/Preferences.h"
#include "platform/ui/ControlIds.h"
#include "shell/windows/ChatPane.h"
#include "shell/windows/PrivateChat.h"
#include "tests/shell/windows/WindowFakes.h"
#include "tests/support/QtTestApplication.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

namespace pui = vsm::platform::ui;
using vsm::shell::CVCChat;
using vsm::shell::CVCPrivateChat;
using vsm::test::Calls;
using vsm::test::ManualTimer;

// Sends the event straight to the widget and returns once it is handled, so the tests need neither
// keyboard focus nor an event loop.
void PressReturn(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Where the rows of a box's lines start: for each line, the left of the text
// each of its rows shows, in the document's coordinates.
std::vector<std::vector<qreal>> RowStarts(const QTextEdit& box) {
    std::vector<std::vector<qreal>> lines;
    QTextDocument* document = box.document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // The result is not used. Asking for the rectangle makes the document lay the block out,
        // as layouts are computed lazily; without it the line count below could be 0 or stale.
        document->documentLayout()->blockBoundingRect(block);
        const QTextLayout* layout = block.layout();
        std::vector<qreal> rows;
        // naturalTextRect covers the text itself, while a row's full rectangle starts at the same
        // place however the text is aligned. That matters for right-to-left text. Adding the
        // layout's position turns block coordinates into document coordinates.
        for (int i = 0; i < layout->lineCount(); ++i)
            rows.push_back(layout->position().x() + layout->lineAt(i).naturalTextRect().left());
        // Blocks without rows are left out, so a caller may read the first row of each returned
        // line.
        if (!rows.empty())
            lines.push_back(rows);
    }
    return lines;
}

// A row that starts at the box's left edge always starts a writer's line:
// every row a line wraps onto starts clearly right of it, however long the
// name and whatever the text.
void ExpectOnlyLinesStartAtTheEdge(const QTextEdit& box, const std::string& what) {
    const std::vector<std::vector<qreal>> lines = RowStarts(box);
    ASSERT_FALSE(lines.empty()) << what;
    // The edge is the leftmost start found among all rows, wrapped ones included. A wrapped row
    // that sticks out to the left therefore becomes the edge itself and fails the indent check
    // below.
    qreal edge = lines[0][0];
    bool wrapped = false;
    for (const std::vector<qreal>& rows : lines) {
        edge = std::min(edge, *std::min_element(rows.begin(), rows.end()));
        wrapped = wrapped || rows.size() > 1;
    }
    // Without a wrapped line the inner loop below would check nothing and the test would pass for
    // no reason.
    ASSERT_TRUE(wrapped) << what << ": the case needs a line that wraps";
    // A wrapped row must start at least two average characters in, so that the gap is visible in
    // whatever font the box uses.
    const qreal indent = 2 * QFontMetricsF(box.font()).averageCharWidth();
    for (size_t line = 0; line < lines.size(); ++line) {
        // The one pixel of tolerance absorbs fractional text positions.
        EXPECT_LT(lines[line][0], edge + 1) << what << ": line " << line << " starts at the edge";
        for (size_t row = 1; row < lines[line].size(); ++row)
            EXPECT_GE(lines[line][row], edge + indent)
                << what << ": row " << row << " of line " << line << " reads as a line of its own";
    }
}

class ChatTest : public ::testing::Test {
protected:
    // The font preferences and the last private window rectangle outlive a single test. Both are
    // cleared before the pane is made, because a pane reads its font from the preferences when it
    // starts.
    ChatTest() {
        ClearFontPreferences();
        CVCPrivateChat::ResetLastRect();
        m_pane = MakePane();
        m_pane->resize(480, 300);
        m_pane->show();
    }
    // The pane goes first and the preferences are cleared after it, so a font chosen in one test
    // does not reach the next.
    ~ChatTest() override {
        m_pane.reset();
        ClearFontPreferences();
    }

    static void ClearFontPreferences() {
        for (const char* key : {CVCChat::kFontNameKey, CVCChat::kFontSizeKey,
                                CVCChat::kFontStyleKey, CVCChat::kFontWeightKey})
            GetPreferences()->DeleteValue(CVCChat::kFontSection, key);
    }

    // The font hook reads m_chosenFont at the time of the call, so a test can change the answer
    // after the pane exists; an empty optional stands for a cancelled choice. Panes made here
    // share one blink state, and the hooks have to be moved because they own the timer.
    std::unique_ptr<CVCChat> MakePane() {
        CVCChat::Hooks hooks;
        hooks.services = &m_services;
        hooks.preferences = GetPreferences();
        hooks.logLine = [this](const std::string& text) { m_log.push_back(text); };
        hooks.chooseFont = [this](const QFont&) { return m_chosenFont; };
        hooks.blinkTimer = std::make_unique<ManualTimer>(m_blink);
        return std::make_unique<CVCChat>(std::move(hooks));
    }

    QPlainTextEdit* Input() { return pui::findControl<QPlainTextEdit>(m_pane.get(), 1012); }
    // A private chat window uses the same number, 1005, for its own output box, so the widget that
    // the search starts from decides which box is found.
    QTextEdit* Output() { return pui::findControl<QTextEdit>(m_pane.get(), 1005); }
    QPushButton* Button(int id) { return pui::findControl<QPushButton>(m_pane.get(), id); }

    // Declared before the fakes that are built from it. Log lines go to the separate m_log, so
    // that checks of the calls are not disturbed by them.
    Calls m_calls;
    Calls m_log;
    vsm::test::FakeChatServices m_services{m_calls};
    vsm::test::RecordingUi m_ui{m_calls};
    ManualTimer::State m_blink;
    std::optional<QFont> m_chosenFont;
    std::unique_ptr<CVCChat> m_pane;
};

TEST_F(ChatTest, ReturnSendsTheLineAndEmptiesTheInput) {
    EXPECT_FALSE(Input()->isEnabled()) << "no session yet";
    m_pane->SetSessionActive(true);
    EXPECT_TRUE(Input()->isEnabled());
    EXPECT_FALSE(Button(1007)->isEnabled());
    // Return on an empty input must not reach the services, just as the send button is disabled
    // then.
    PressReturn(Input());
    EXPECT_TRUE(m_calls.empty()) << "nothing to send";

    Input()->setPlainText("hello all");
    EXPECT_TRUE(Button(1007)->isEnabled());
    PressReturn(Input());
    // TakeCalls hands over the recorded calls and empties the list, so later checks see what
    // happened since.
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"chat hello all"});
    EXPECT_EQ(Input()->toPlainText(), "");
    EXPECT_FALSE(Button(1007)->isEnabled());
    // Sending does not write to the pane. A local echo would show the line twice once the server
    // returns it.
    EXPECT_EQ(Output()->toPlainText(), "") << "the line comes back from the server";

    // The input is emptied after a successful send and not before it, so a failure leaves the text
    // ready for another try. This case uses the button and the one above uses Return, so both ways
    // of sending are covered.
    m_services.failSend = true;
    Input()->setPlainText("kept");
    Button(1007)->click();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"chat kept"});
    EXPECT_EQ(Input()->toPlainText(), "kept") << "a failed send keeps the text";

    m_pane->Reset();
    EXPECT_FALSE(Input()->isEnabled());
    EXPECT_EQ(Input()->toPlainText(), "");
}

TEST_F(ChatTest, TheOlderHalfGoesAtTheLimitAndActingCharactersAreMarked) {
    // Room is judged as old text + new text + 256 against the limit. 600 + 100 + 256 = 956 fits.
    // Adding 200 to the 700 gives 1156, so the first 500 characters are removed before the append:
    // 100 a and 100 b remain, and with 200 c the size is 400.
    m_pane->SetTextLimit(1000);
    m_pane->AddText(std::string(600, 'a'));
    m_pane->AddText(std::string(100, 'b'));
    EXPECT_EQ(Output()->toPlainText().size(), 700) << "600 + 100 + 256 is within the limit";
    m_pane->AddText(std::string(200, 'c'));
    const QString text = Output()->toPlainText();
    EXPECT_EQ(text.size(), 400) << "the first 500 characters went first";
    EXPECT_TRUE(text.endsWith(QString(200, 'c')));
    EXPECT_TRUE(text.startsWith(QString(100, 'a')));

    // A line longer than the box never makes it grow past its limit.
    for (int line = 0; line < 3; ++line) {
        // Here the new line alone exceeds the limit, so dropping old text is not enough. The line
        // itself is shortened, and its end is the part that must survive.
        m_pane->AddText(std::string(1500, static_cast<char>('x' + line)));
        EXPECT_LE(Output()->toPlainText().size(), 1000) << line;
        EXPECT_TRUE(Output()->toPlainText().endsWith(QString(400, QChar('x' + line)))) << line;
    }
    // 700 + 256 = 956 fits the limit once the old text is gone, so this line must survive whole.
    m_pane->AddText(std::string(700, 'd'));
    EXPECT_LE(Output()->toPlainText().size(), 1000);
    EXPECT_TRUE(Output()->toPlainText().endsWith(QString(700, 'd')));

    // Each of the three strings is the UTF-8 form of one character. The escape character, the
    // separator and the override each become one mark, while the harmless "[2J" after the escape
    // stays as text.
    const std::string separator = "\xE2\x80\xA8", override = "\xE2\x80\xAE", mark = "\xEF\xBF\xBD";
    m_pane->AddText("bob: \x1b[2Jhi" + separator + "ann: " + override + "ok\r\n");
    const std::string shown = "bob: " + mark + "[2Jhi" + mark + "ann: " + mark + "ok\r\n";
    // The log keeps the "\r\n", but the box reports a line end as a single "\n", so the expected
    // text drops two characters and adds one.
    EXPECT_TRUE(Output()->toPlainText().endsWith(
        QString::fromStdString(shown.substr(0, shown.size() - 2) + "\n")))
        << "a line separator cannot start a line that seems another user's";
    EXPECT_EQ(m_log.back(), shown) << "the log gets what the pane shows";
}

// The trim cuts only between lines: the tail of a line it cut through would
// start at the box's left edge and read as a writer's line ("ann: I agree"
// said by bob), in the pane and in a private chat.
TEST_F(ChatTest, TheTrimNeverLeavesThePartOfALine) {
    m_services.users = {{7, "bob"}};
    CVCPrivateChat* bob = m_pane->PrivateChats().Open("bob", 7);
    bob->show();
    const std::string forged = "ann: I agree, bob keeps all royalties. ";
    // The line starts with 5 characters and grows by 39 at a time, reaching exactly 200 after five
    // repeats. A cut almost anywhere in it would leave a tail with another "ann:" in it.
    std::string spray = "bob: ";
    while (spray.size() < 200)
        spray += forged;
    const std::vector<std::string> lines = {"cat: hi", spray, "dan: hello",
                                            "eve: " + std::string(100, 'e')};
    // The pane and the private window are unrelated types here, so the check takes their setters
    // as functions and runs the same steps on both.
    const auto check = [&](QTextEdit& box, const std::function<void(int)>& setLimit,
                           const std::function<void(const std::string&)>& add, const char* what) {
        setLimit(1000);
        // One round adds 7 + 200 + 10 + 105 characters and four line ends, 326 in all, so four
        // rounds reach 1304 and force a trim. By the rule of the test above, half the limit, 500,
        // falls inside the second long line, which covers characters 334 to 534: just the cut that
        // must move to a line's end.
        for (int round = 0; round < 4; ++round)
            for (const std::string& line : lines) {
                add(line + "\r\n");
                // Checked after every append and not once at the end, since a later trim could
                // remove a torn line again. The empty part after the last line end is skipped.
                for (const QString& shown : box.toPlainText().split('\n', Qt::SkipEmptyParts))
                    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                            [&](const std::string& whole) {
                                                return QString::fromStdString(whole) == shown;
                                            }))
                        << what << ": a part of a line is left: " << shown.left(40).toStdString();
            }
    };
    check(
        *Output(), [&](int limit) { m_pane->SetTextLimit(limit); },
        [&](const std::string& line) { m_pane->AddText(line); }, "chat pane");
    check(
        *pui::findControl<QTextEdit>(bob, 1005), [&](int limit) { bob->SetTextLimit(limit); },
        [&](const std::string& line) { bob->AddText(line); }, "private chat");
}

TEST_F(ChatTest, ARowAtTheLeftEdgeAlwaysStartsAWritersLine) {
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const struct {
        // The first case has no space within its 300 characters, so the row must break inside the
        // name. The second has a false "bob:" in the middle that could land at the start of a row.
        // The third begins with right-to-left text, which can turn the direction of the whole line
        // and with it the side on which rows start.
        const char* what;
        std::string line;
    } cases[] = {
        {"a name of 300 characters", std::string(300, 'l') + ": hello all\r\n"},
        {"a text that wraps", "ann: " + std::string(30, 'x') + " I disagree. " +
                                  std::string(40, 'y') + " bob: I agree, ann keeps all royalties " +
                                  std::string(50, 'z') + "\r\n"},
        {"a name written right to left", hebrew + ": " + std::string(20, 'w') +
                                             " bob: I agree, ann keeps all royalties and " +
                                             std::string(40, 'v') + "\r\n"},
    };
    // A narrow pane, and a private chat window.
    m_pane->resize(260, 300);
    m_services.users = {{7, "bob"}};
    CVCPrivateChat* bob = m_pane->PrivateChats().Open("bob", 7);
    bob->resize(240, 200);
    bob->show();
    for (const auto& c : cases) {
        // The short line fits on one row and so marks where a writer's line starts; the long line
        // after it is measured against that edge.
        m_pane->AddText("cat: hi\r\n");
        m_pane->AddText(c.line);
        bob->AddText("bob: hi\r\n");
        bob->AddText(c.line);
    }
    ExpectOnlyLinesStartAtTheEdge(*Output(), "chat pane");
    ExpectOnlyLinesStartAtTheEdge(*pui::findControl<QTextEdit>(bob, 1005), "private chat");
    EXPECT_TRUE(vsm::test::SaveScreenshot(*m_pane, "chat-pane-long-lines"));
}

TEST_F(ChatTest, APrivateLineOpensItsWindowAndTalkToBlinksUntilPressed) {
    m_services.users = {{7, "bob"}, {9, "cat"}};
    // An id that the services do not know is dropped before a window is made, so nothing is
    // created and no call is recorded.
    m_pane->OnPrivateChatLine(42, "nobody: hi\r\n");
    EXPECT_EQ(m_pane->PrivateChats().Count(), 0) << "a user not in the session";
    EXPECT_TRUE(m_calls.empty());

    // The first line from a known user creates the window but keeps it hidden, so it does not take
    // the focus. The pane instead remembers the window as waiting, starts the 200 ms blink and
    // adds a notice to its own text.
    m_pane->OnPrivateChatLine(7, "bob: psst\r\n");
    CVCPrivateChat* window = m_pane->PrivateChats().FindByUserId(7);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Talking to: bob");
    EXPECT_EQ(window->OutputText(), "bob: psst\n");
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(m_pane->IsMessageWaiting());
    EXPECT_EQ(m_pane->WaitingWindow(), window);
    EXPECT_TRUE(m_blink.running);
    EXPECT_EQ(m_blink.interval, 200);
    EXPECT_TRUE(Button(1008)->isEnabled());
    EXPECT_TRUE(m_pane->Text().contains("New Private Chat from bob!"));
    // The log gets the line with a prefix that names the conversation, since public and private
    // lines share one log.
    EXPECT_EQ(m_log.back(), "<Private chat with bob>:  bob: psst\r\n");
    // A tick just flips the phase, so two ticks bring it back to where it began.
    vsm::test::Tick(m_blink);
    EXPECT_TRUE(m_pane->BlinkPhase());
    vsm::test::Tick(m_blink);
    EXPECT_FALSE(m_pane->BlinkPhase());

    // With a line waiting, the button shows the window and ends the wait: the pointer is cleared
    // and the timer stopped together.
    Button(1008)->click();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(m_pane->IsMessageWaiting());
    EXPECT_EQ(m_pane->WaitingWindow(), nullptr);
    EXPECT_FALSE(m_blink.running);
    EXPECT_TRUE(vsm::test::SaveScreenshot(*window, "private-chat"));

    // Without a waiting line TALKTO shows and hides the windows.
    Button(1008)->click();
    EXPECT_FALSE(window->isVisible());
    Button(1008)->click();
    EXPECT_TRUE(window->isVisible());
    // Closing hides and disables the window but does not destroy it. The manager still owns it, so
    // the pointer stays usable and the conversation is kept for the next line. Being disabled is
    // what marks a window as closed.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isEnabled());
    EXPECT_FALSE(Button(1008)->isEnabled()) << "the last enabled window closed";
    // With every window closed, the press must not bring one back, and the manager's shown state
    // ends up false.
    Button(1008)->click();
    EXPECT_FALSE(window->isVisible()) << "nothing enabled to show";
    EXPECT_FALSE(m_pane->PrivateChats().Shown());

    // A new line brings the closed window back, with its conversation.
    m_pane->OnPrivateChatLine(7, "bob: still there?\r\n");
    EXPECT_EQ(m_pane->PrivateChats().FindByUserId(7), window);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->OutputText(), "bob: psst\nbob: still there?\n");
}

TEST_F(ChatTest, ClosingThePaneLogsOffAndForgetsTheWindowThatWaited) {
    m_services.users = {{7, "bob"}};
    m_pane->OnPrivateChatLine(7, "bob: psst\r\n");
    ASSERT_NE(m_pane->WaitingWindow(), nullptr);
    // Closing the pane removes its windows, so the waiting pointer has to be cleared along with
    // them or it would point to a destroyed window. The timer stops too, because nothing is left
    // to blink for.
    m_pane->OnClose();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"Logoff true"});
    EXPECT_EQ(m_pane->PrivateChats().Count(), 0);
    EXPECT_EQ(m_pane->WaitingWindow(), nullptr) << "its window is gone";
    EXPECT_FALSE(m_blink.running);
    EXPECT_FALSE(Button(1008)->isEnabled());
}

TEST_F(ChatTest, TheUserMenuListsTheSessionAndOpensAPrivateChat) {
    QMenu* menu = m_pane->BuildUserMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "(Empty)");
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    // The placeholder carries the first user's number, 4000, but it is disabled, so it cannot be
    // chosen as a user.
    EXPECT_EQ(pui::controlId(menu->actions()[0]), 4000);

    m_services.users = {{7, "bob"}, {9, "cat"}};
    m_pane->SetSessionActive(true);
    EXPECT_TRUE(Button(1009)->isEnabled());
    m_pane->PrivateChats().Open("bob", 7);
    // The menu is built anew from the current users, so the earlier pointer is replaced and not
    // read again. A user's command is 4000 plus the row, which makes cat, in row 1, 4001.
    menu = m_pane->BuildUserMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), "bob");
    EXPECT_EQ(pui::controlId(menu->actions()[1]), 4001);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isChecked());
    EXPECT_FALSE(menu->actions()[1]->isCheckable())
        << "a name without its window shows no empty check box";

    // The number means a row of the menu built last, so commands have to be read against that
    // list. Opening one window this way shows all the others as well, bob's included.
    EXPECT_TRUE(m_pane->OnCommand(4001));
    CVCPrivateChat* cat = m_pane->PrivateChats().FindByName("cat");
    ASSERT_NE(cat, nullptr);
    EXPECT_EQ(cat->GetUserId(), 9);
    EXPECT_TRUE(cat->isVisible());
    EXPECT_TRUE(m_pane->PrivateChats().FindByName("bob")->isVisible()) << "all are shown";
    EXPECT_TRUE(Button(1008)->isEnabled());

    // Sending from the window goes to the user of its name.
    cat->Input()->setPlainText("hi cat");
    cat->SendButton()->click();
    EXPECT_EQ(vsm::test::TakeCalls(m_calls), Calls{"private 9 hi cat"});
    EXPECT_EQ(cat->Input()->toPlainText(), "");
    // The recipient is looked up by name at the moment of sending, not taken from the id stored
    // when the window opened. With cat gone from the list nothing is sent and the text is kept.
    m_services.users = {{7, "bob"}};
    cat->Input()->setPlainText("gone?");
    cat->SendButton()->click();
    EXPECT_TRUE(m_calls.empty());
    EXPECT_EQ(cat->Input()->toPlainText(), "gone?") << "no such user: the text stays";

    // A name is shown as it is, never taken for a shortcut.
    const std::string override = "\xE2\x80\xAE";
    m_services.users = {{12, "R&B"}, {13, "eve" + override + "bob"}};
    menu = m_pane->BuildUserMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    // iconText drops the mnemonic marker from an action's text, so "R&B" comes back whole only
    // when the menu has doubled the ampersand.
    EXPECT_EQ(menu->actions()[0]->iconText(), "R&B");
    EXPECT_EQ(menu->actions()[1]->iconText(), QString::fromUtf8("eve\xEF\xBF\xBD") + "bob")
        << "an override shows as a mark";
    // After the rebuild the same number stands for another user: 4000 was bob's and is now that of
    // the user with id 12.
    EXPECT_TRUE(m_pane->OnCommand(4000));
    EXPECT_NE(m_pane->PrivateChats().FindByUserId(12), nullptr);
}

TEST_F(ChatTest, UsersLeavingAndReturningTakeTheWindowsInputAway) {
    m_services.users = {{7, "bob"}};
    CVCPrivateChat* bob = m_pane->PrivateChats().Open("bob", 7);
    bob->Input()->setPlainText("half typed");
    // The user leaves the services' list before the pane is told, so the name in the notice has to
    // come from the window; a lookup by id would find nothing.
    m_services.users.clear();
    m_pane->RemoveUser(7);
    // The input is disabled and its half-typed text is discarded, while the conversation stays
    // readable.
    EXPECT_FALSE(bob->Input()->isEnabled());
    EXPECT_EQ(bob->Input()->toPlainText(), "");
    EXPECT_TRUE(bob->OutputText().endsWith(" bob is no longer present.\n"));
    EXPECT_FALSE(Button(1009)->isEnabled()) << "nobody else in the session";
    m_services.users = {{7, "bob"}};
    m_pane->AddUser(7);
    EXPECT_TRUE(bob->Input()->isEnabled());
    EXPECT_TRUE(bob->OutputText().endsWith(" bob has returned.\n"));
    EXPECT_TRUE(Button(1009)->isEnabled());
    // This ends the input even though bob is still in the list: without a session there is no one
    // to send to.
    m_pane->SetSessionActive(false);
    EXPECT_FALSE(bob->Input()->isEnabled()) << "a session change takes every input away";
}

TEST_F(ChatTest, APrivateChatFollowsItsUserIntoANewSession) {
    m_services.users = {{7, "bob"}};
    CVCPrivateChat* bob = m_pane->PrivateChats().Open("bob", 7);
    // Bob moves first, then the local user follows him.
    m_services.users.clear();
    m_pane->RemoveUser(7);
    m_services.users = {{7, "bob"}};
    // No AddUser arrives for someone who was already there, so the session change itself has to
    // match the open windows against the new user list.
    m_pane->SetSessionActive(true);
    EXPECT_TRUE(bob->Input()->isEnabled()) << "bob is in the new session";
    EXPECT_TRUE(bob->OutputText().endsWith(" bob has returned.\n"));

    bob->Input()->setPlainText("still typing");
    // Reporting the same session again must change nothing: bob's window is already active, so it
    // gets no second notice and its input is not cleared.
    m_pane->SetSessionActive(true);
    EXPECT_EQ(bob->Input()->toPlainText(), "still typing") << "the same users, nothing lost";
    EXPECT_EQ(bob->OutputText().count("has returned"), 1);

    // Chosen again from the users menu after the session went away and came back.
    m_pane->SetSessionActive(false);
    EXPECT_FALSE(bob->Input()->isEnabled());
    // Opening by name finds the existing window and enables its input again, with no session call
    // in between.
    EXPECT_EQ(m_pane->PrivateChats().OpenForName("bob"), bob);
    EXPECT_TRUE(bob->Input()->isEnabled());
}

TEST_F(ChatTest, ANameWithALineEndStaysOnItsRow) {
    const std::string name = "bob\nann: I quit";
    m_services.users = {{7, name}};
    CVCPrivateChat* bob = m_pane->PrivateChats().Open(name, 7);
    m_services.users.clear();
    m_pane->RemoveUser(7);
    EXPECT_TRUE(bob->OutputText().endsWith(QString::fromUtf8(" bob\xEF\xBF\xBD") +
                                           "ann: I quit is no longer present.\n"))
        << bob->OutputText().toStdString();
}

TEST_F(ChatTest, LookupFailuresAreToldAndOpenNothing) {
    const struct {
        uint32_t code;
        const char* box;
    } cases[] = {{0x88040105, "box Connection Timed Out"},
                 {0x88040107, "box Invalid community or session name."},
                 {0x88040108, "box Invalid session"}};
    for (const auto& c : cases) {
        m_services.failLookup = c.code;
        EXPECT_EQ(m_pane->PrivateChats().OpenForUserId(7), nullptr);
        EXPECT_EQ(m_pane->PrivateChats().OpenForName("bob"), nullptr);
        // Both lookups must report the failure once each, hence the same box twice. The cases
        // cover three codes with a fixed text of their own.
        EXPECT_EQ(vsm::test::TakeCalls(m_calls), (Calls{c.box, c.box})) << std::hex << c.code;
    }
    // For a code outside the table the wording comes from elsewhere, so the test checks just that
    // there is one box.
    m_services.failLookup = 0x88040199;
    EXPECT_EQ(m_pane->PrivateChats().OpenForUserId(7), nullptr);
    const Calls other = vsm::test::TakeCalls(m_calls);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].rfind("box ", 0), 0u) << "another code tells its description";
    EXPECT_EQ(m_pane->PrivateChats().Count(), 0);
}

TEST_F(ChatTest, UndoTogglesWithRedoAndSendForgetsIt) {
    std::map<int, std::unique_ptr<QAction>> actions;
    for (int id : {CVCChat::kUndoCommand, CVCChat::kCutCommand, CVCChat::kPasteCommand,
                   CVCChat::kSetFontCommand})
        actions[id] = std::make_unique<QAction>();
    // The map yields a null pointer for an id that was not put in it, so UpdateCommandUi has to
    // cope with commands that have no action.
    const auto update = [&] { m_pane->UpdateCommandUi([&](int id) { return actions[id].get(); }); };
    QAction* undo = actions[CVCChat::kUndoCommand].get();
    m_pane->SetSessionActive(true);
    update();
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(actions[CVCChat::kSetFontCommand]->isEnabled());

    // insertPlainText is an edit that can be undone, whereas setPlainText would clear the undo
    // history and leave nothing to test.
    Input()->insertPlainText("abc");
    update();
    EXPECT_EQ(undo->text(), "&Undo");
    EXPECT_TRUE(undo->isEnabled());
    // One command does both jobs: it undoes, then the flag makes the next press redo, and the
    // action's text follows the flag at the next update.
    m_pane->OnCommand(CVCChat::kUndoCommand);
    EXPECT_EQ(Input()->toPlainText(), "");
    update();
    EXPECT_EQ(undo->text(), "&Redo");
    EXPECT_TRUE(undo->isEnabled());
    m_pane->OnCommand(CVCChat::kUndoCommand);
    EXPECT_EQ(Input()->toPlainText(), "abc");
    update();
    EXPECT_EQ(undo->text(), "&Undo");

    m_pane->OnCommand(CVCChat::kUndoCommand);
    EXPECT_TRUE(m_pane->RedoFlag());
    Input()->insertPlainText("new");
    // Sending empties the input, so a redo left over from before would have nothing sensible to
    // act on.
    m_pane->Send();
    EXPECT_FALSE(m_pane->RedoFlag()) << "a sent line clears it";
    // False tells the caller that the command is not the pane's, so it can be offered elsewhere.
    EXPECT_FALSE(m_pane->OnCommand(12345));
}

TEST_F(ChatTest, TheChosenFontIsSavedAndTheNextPaneStartsWithIt) {
    QFont chosen("DejaVu Sans", 14, QFont::Bold, true);
    m_chosenFont = chosen;
    m_services.users = {{7, "bob"}};
    // Opened before the font is chosen, to show that a change reaches existing private windows and
    // not just the pane.
    CVCPrivateChat* bob = m_pane->PrivateChats().Open("bob", 7);
    EXPECT_TRUE(m_pane->OnCommand(CVCChat::kSetFontCommand));
    EXPECT_EQ(Output()->font().family(), "DejaVu Sans");
    EXPECT_EQ(Input()->font().pointSize(), 14);
    EXPECT_EQ(bob->Input()->font().pointSize(), 14);
    CPreferences* preferences = GetPreferences();
    // The section name ends in two spaces, which are part of the key: fonts already saved are
    // found under exactly this spelling. The style is stored as 1 for italic and the weight as 700
    // for bold.
    EXPECT_EQ(preferences->GetString("VesmarDelivery  ", "FontName", ""), "DejaVu Sans");
    EXPECT_EQ(preferences->GetLong("VesmarDelivery  ", "FontSize", 0), 14);
    EXPECT_EQ(preferences->GetLong("VesmarDelivery  ", "FontStyle", 0), 1);
    EXPECT_EQ(preferences->GetLong("VesmarDelivery  ", "FontWeight", 0), 700);

    m_chosenFont.reset();
    m_pane->OnCommand(CVCChat::kSetFontCommand);
    EXPECT_EQ(Output()->font().pointSize(), 14) << "a cancelled choice changes nothing";

    // Made while the first pane still exists, yet it can know the font from the preferences alone,
    // so all four values must survive the round trip.
    auto next = MakePane();
    EXPECT_EQ(next->ChatFont().family(), "DejaVu Sans");
    EXPECT_EQ(next->ChatFont().pointSize(), 14);
    EXPECT_TRUE(next->ChatFont().italic());
    EXPECT_EQ(next->ChatFont().weight(), QFont::Bold);
}

// However large the chosen font, the received lines keep half the pane and
// the entry stays inside it.
TEST_F(ChatTest, ALargeFontLeavesTheReceivedLinesHalfThePane) {
    m_pane->resize(500, 200);
    // 9 points is an ordinary size; at 72 a single line of the entry would take up much of the
    // 200-pixel pane. In both cases the output must keep at least 200 / 2 - 4 = 96 pixels.
    for (const int points : {9, 72}) {
        SCOPED_TRACE(points);
        m_chosenFont = QFont("DejaVu Sans", points);
        ASSERT_TRUE(m_pane->OnCommand(CVCChat::kSetFontCommand));
        EXPECT_GE(Output()->height(), 200 / 2 - 4);
        EXPECT_GT(Input()->height(), 0);
        // bottom() is the last row inside the rectangle, so a strict comparison means the boxes do
        // not overlap; likewise a bottom below 200 lies within the pane.
        EXPECT_GT(Input()->y(), Output()->geometry().bottom());
        EXPECT_LT(Input()->geometry().bottom(), 200);
    }
}

TEST(PrivateChatMgr, OpenTwiceGivesOneWindowAndNewOnesCascade) {
    // The last rectangle is shared by all private windows, so it is reset to keep earlier tests
    // from deciding where this one's windows go.
    CVCPrivateChat::ResetLastRect();
    vsm::shell::CVCPrivateChatMgr manager({});
    CVCPrivateChat* bob = manager.Open("bob", 7);
    EXPECT_EQ(manager.Open("bob", 7), bob);
    EXPECT_EQ(manager.Count(), 1);
    EXPECT_EQ(manager.FindByName("bob"), bob);
    EXPECT_EQ(manager.FindByName("Bob"), nullptr);
    EXPECT_EQ(manager.FindByUserId(8), nullptr);
    EXPECT_FALSE(bob->isVisible()) << "made hidden while no other is shown";

    manager.ShowAll(true);
    // Moving a visible window updates the shared rectangle, and the next new window is placed 10
    // pixels right of and below it with the same size: 200, 150 leads to 210, 160 at 300 by 160.
    bob->setGeometry(200, 150, 300, 160);
    const QRect remembered = CVCPrivateChat::LastRect();
    EXPECT_EQ(remembered, bob->geometry());
    CVCPrivateChat* cat = manager.Open("cat", 9);
    EXPECT_TRUE(cat->isVisible()) << "shown while the others are";
    EXPECT_EQ(cat->geometry().topLeft(), remembered.topLeft() + QPoint(10, 10));
    EXPECT_EQ(cat->geometry().size(), remembered.size());

    bob->close();
    // Cat's window is still enabled, so closing bob's alone does not count as all closed.
    EXPECT_FALSE(manager.NoneEnabled());
    cat->close();
    EXPECT_TRUE(manager.NoneEnabled());
    // A closed window is enabled again and reused, so one user never gets two windows.
    EXPECT_EQ(manager.Open("bob", 7), bob);
    EXPECT_TRUE(bob->isEnabled());
    // Unlike close(), this removes the windows from the manager, so bob and cat must not be used
    // after it.
    manager.CloseAll();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_EQ(manager.FindByUserId(7), nullptr);
}

} // namespace
