/*
 * Turns what the user types on the two delivery pages into a receive or a logon. The receive page
 * looks for a key in its text, puts up the dialog's progress window and hands the key to the
 * receiveByKey hook. The send page writes user name, password and the save flag into the dialog,
 * whose Logon then works from those values, and it opens the registration and account pages of the
 * web site. UseDeliveryPages fills in missing hooks and inserts both pages; ShowDeliveryKey then
 * relies on them being there.
 */
#include "shell/windows/DeliveryLogonPages.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryWebSite.h"
#include "delivery/packing/CompressFilter.h"
#include "persistence/KeyTextScanner.h"
#include "platform/shell/OpenUrl.h"
#include "platform/ui/UiService.h"

#include "ui_GetDeliveryLoginPage.h"
#include "ui_SendDeliveryLoginPage.h"

#include <QLayout>
#include <QTabWidget>

namespace vsm::shell {
namespace {

namespace pui = platform::ui;

constexpr char kEnterKey[] = "Please enter a delivery key";
constexpr char kEnterUser[] = "You must enter a user name before logging in.";
constexpr char kSendTitle[] = "Send Delivery";
constexpr char kReceiveTitle[] = "Receive Delivery";

// Both the Receive button's state and the OK handler go through this search, so they agree on what
// counts as a key. Nothing comes back when the scanner finds none, as with an empty field.
std::optional<std::string> FindKey(const std::string& text) {
    std::string key;
    if (CKeyTextScanner().FindKey(text.data(), static_cast<uint32_t>(text.size()), key))
        return key;
    return std::nullopt;
}

void Tell(const std::string& text) {
    pui::uiService().Tell(text, std::string(), pui::BoxIcon::Exclamation);
}

// The bold face the page's section labels use.
void MakeBold(QWidget* label) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
}

} // namespace

// Receive Delivery.

struct CGetDeliveryLoginPage::Controls {
    Ui::GetDeliveryLoginPage ui;
};

CGetDeliveryLoginPage::CGetDeliveryLoginPage(DeliveryLogonHooks hooks, QWidget* parent)
    : CVCLoginPage(parent), m_controls(std::make_unique<Controls>()), m_hooks(std::move(hooks)) {
    Ui::GetDeliveryLoginPage& ui = m_controls->ui;
    ui.setupUi(this);
    // textChanged also reports text set by the program, so a key put in by SetKeyText switches the
    // Receive button on just as typing does.
    connect(ui.key, &QLineEdit::textChanged, this, &CGetDeliveryLoginPage::OnKeyChanged);
    connect(ui.receiveButton, &QPushButton::clicked, this, &CGetDeliveryLoginPage::OnOK);
    connect(ui.quitButton, &QPushButton::clicked, this, [this] {
        if (Owner())
            Owner()->OnQuit();
    });
}

CGetDeliveryLoginPage::~CGetDeliveryLoginPage() = default;

std::string CGetDeliveryLoginPage::KeyText() const {
    return m_controls->ui.key->text().toStdString();
}

// Receive is offered only once the text holds a whole key.
void CGetDeliveryLoginPage::OnKeyChanged() {
    m_controls->ui.receiveButton->setEnabled(FindKey(KeyText()).has_value());
}

void CGetDeliveryLoginPage::OnOK() {
    const std::optional<std::string> key = FindKey(KeyText());
    // A text without a key (the dialog's OK while the button is off) gets
    // the same answer as an empty one rather than a progress window that
    // waits for nothing.
    if (!key) {
        Tell(kEnterKey);
        return;
    }
    // The progress window goes up before the receive starts, so it is there for whatever the
    // receive reports.
    if (Owner())
        Owner()->ShowLogonProgress();
    if (m_hooks.receiveByKey)
        m_hooks.receiveByKey(*key);
}

void CGetDeliveryLoginPage::FocusOk() {
    m_controls->ui.receiveButton->setFocus();
}

void CGetDeliveryLoginPage::SetKeyText(const std::string& text) {
    m_controls->ui.key->setText(QString::fromStdString(text));
}

// The page has no line of its own for the logon's outcome.
void CGetDeliveryLoginPage::ShowFailure(const QString& text) {
    if (!text.isEmpty())
        Tell(text.toStdString());
}

// Send Delivery.

struct CSendDeliveryLoginPage::Controls {
    Ui::SendDeliveryLoginPage ui;
};

CSendDeliveryLoginPage::CSendDeliveryLoginPage(DeliveryLogonHooks hooks, QWidget* parent)
    : CVCLoginPage(parent), m_controls(std::make_unique<Controls>()), m_hooks(std::move(hooks)) {
    Ui::SendDeliveryLoginPage& ui = m_controls->ui;
    ui.setupUi(this);
    MakeBold(ui.newUsersLabel);
    MakeBold(ui.returningLabel);
    connect(ui.createButton, &QPushButton::clicked, this, &CSendDeliveryLoginPage::OnOK);
    connect(ui.registerButton, &QPushButton::clicked, this,
            &CSendDeliveryLoginPage::OpenRegistrationPage);
    connect(ui.accountButton, &QPushButton::clicked, this,
            &CSendDeliveryLoginPage::OpenAccountPage);
    connect(ui.quitButton, &QPushButton::clicked, this, [this] {
        if (Owner())
            Owner()->OnQuit();
    });
    connect(ui.preferencesButton, &QPushButton::clicked, this, [this] {
        if (Owner())
            Owner()->OnSettings();
    });
    connect(ui.savePassword, &QCheckBox::clicked, this, [this](bool checked) {
        if (Owner())
            Owner()->SetSavePassword(checked);
    });
    // The dialog keeps what the fields show, as a page left and shown again
    // shows it anew.
    connect(ui.userName, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Owner())
            Owner()->SetUserName(text.toStdString());
    });
    // textEdited reports typing but not setText, so Load can fill the two fields without its own
    // values coming back as changes.
    connect(ui.password, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Owner())
            Owner()->SetPassword(text.toStdString());
    });
}

CSendDeliveryLoginPage::~CSendDeliveryLoginPage() {
    m_controls->ui.password->clear();
}

void CSendDeliveryLoginPage::Load() {
    if (!Owner())
        return;
    Ui::SendDeliveryLoginPage& ui = m_controls->ui;
    ui.userName->setText(QString::fromStdString(Owner()->UserName()));
    ui.password->setText(QString::fromStdString(Owner()->Password()));
    ui.savePassword->setChecked(Owner()->SavePassword());
}

// The name is trimmed and the password is taken as typed: "  anna " logs on as "anna", while a
// name of blanks alone counts as empty and is refused. An empty password passes here.
void CSendDeliveryLoginPage::OnOK() {
    Ui::SendDeliveryLoginPage& ui = m_controls->ui;
    const std::string user = ui.userName->text().trimmed().toStdString();
    if (user.empty()) {
        Tell(kEnterUser);
        return;
    }
    if (!Owner())
        return;
    // The fields are written to the dialog once more, as the edits it followed carried the
    // untrimmed name; Logon takes the values from the dialog, so this has to come first.
    Owner()->SetUserName(user);
    Owner()->SetPassword(ui.password->text().toStdString());
    Owner()->SetSavePassword(ui.savePassword->isChecked());
    // The dialog stores the values, shows its progress window and logs on
    // through the delivery controller, which lower-cases both.
    Owner()->Logon();
}

void CSendDeliveryLoginPage::FocusOk() {
    m_controls->ui.createButton->setFocus();
}

void CSendDeliveryLoginPage::ShowFailure(const QString& text) {
    if (!text.isEmpty())
        Tell(text.toStdString());
}

void CSendDeliveryLoginPage::OpenRegistrationPage() {
    const std::vector<std::string> folders =
        m_hooks.configFolders.empty() ? DeliveryConfigFolders() : m_hooks.configFolders;
    if (m_hooks.openPage)
        m_hooks.openPage(RegistrationPageUrl(DeliveryWebBase(m_hooks.preferences),
                                             RegistrationSourceCode(folders)));
}

void CSendDeliveryLoginPage::OpenAccountPage() {
    if (m_hooks.openPage)
        m_hooks.openPage(AccountPageUrl(DeliveryWebBase(m_hooks.preferences)));
}

void UseDeliveryPages(CVCLoginDialog& dialog, DeliveryLogonHooks hooks) {
    // The defaults go in before the pages are made, because each page keeps its own copy of the
    // hooks.
    if (!hooks.receiveByKey) {
        hooks.receiveByKey = [](const std::string& key) {
            // The controller is looked up when a key is received, not when the pages are made;
            // without one the key is dropped.
            if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
                gluey->ReceiveByKey(key);
        };
    }
    if (!hooks.openPage)
        hooks.openPage = [](const std::string& url) { platform::openInBrowser(url); };
    QTabWidget* sheet = dialog.Sheet();
    // The two insertions move the pages already there up by two, so a logon page at 0 ends at 2.
    // The page in front is therefore remembered as a widget, not as an index; it is null for an
    // empty sheet.
    QWidget* inFront = sheet->currentWidget();
    auto* send = new CSendDeliveryLoginPage(hooks);
    dialog.InsertPage(0, send, kSendTitle);
    dialog.InsertPage(1, new CGetDeliveryLoginPage(hooks), kReceiveTitle);
    send->Load();
    if (inFront)
        sheet->setCurrentWidget(inFront);
    // A page shown again shows the dialog's values, which the other logon
    // page may have changed.
    QObject::connect(sheet, &QTabWidget::currentChanged, send, [send, sheet](int index) {
        if (sheet->widget(index) == send)
            send->Load();
        else if (auto* logon = qobject_cast<CCollaborationLogonPage*>(sheet->widget(index)))
            logon->Load();
    });
    // The send page is the tallest: the fixed size grows to hold it, once
    // the cached size hints up to the dialog are dropped.
    for (QWidget* widget = sheet; widget; widget = widget->parentWidget()) {
        widget->updateGeometry();
        if (widget->layout())
            widget->layout()->invalidate();
        if (widget == &dialog)
            break;
    }
    // The size can grow but not shrink: a hint of 500 by 420 against a present 480 by 450 gives
    // 500 by 450.
    dialog.setFixedSize(dialog.sizeHint().expandedTo(dialog.size()));
}

void ShowDeliveryKey(CVCLoginDialog& dialog, const std::string& key) {
    dialog.SelectPage(3);
    // The cast fails when the page in front is not the receive page, for instance before
    // UseDeliveryPages ran, and the key is then ignored. The user still has to press Receive.
    if (auto* page = qobject_cast<CGetDeliveryLoginPage*>(dialog.ActivePage()))
        page->SetKeyText(key);
}

} // namespace vsm::shell
