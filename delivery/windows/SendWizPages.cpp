/*
 * Shows the three pages of the send wizard and turns what the user enters into calls on the
 * sheet's controller. Page 1 hands over a path and waits for OnPackComplete, page 2 hands over
 * sender, recipients and message when Next is pressed, and page 3 shows the summary and starts the
 * delivery. The pages derive their buttons and isComplete from their own members, so those must be
 * set before UpdateWizardButtons runs. Reconnect news reaches all three pages at once, so pages 2
 * and 3 touch the sheet's buttons only while they are the current page.
 */
#include "delivery/windows/SendWizPages.h"

#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/windows/AddressBookPicks.h"
#include "delivery/windows/SendWizard.h"
#include "platform/ui/DirDialog.h"
#include "platform/ui/ShownText.h"
#include "platform/ui/UiService.h"

#include "ui_SendWizPage1.h"
#include "ui_SendWizPage2.h"
#include "ui_SendWizPage3.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QGroupBox>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace {

namespace pui = vsm::platform::ui;

constexpr char kChooseTitle[] = "Please choose the folder or file for your delivery";
// Kept apart from the second text because the showKeyInfo hook takes the two as separate
// arguments; OnKeyInfo joins them only for the plain message box.
constexpr char kKeyInfoFirst[] =
    "If this box is Checked, the email(s) the recipient(s) receive will include the Delivery "
    "Key information within the text of the email, and as a clickable attachment (which will "
    "automatically start the download from the Server.)  This is a more convenient method of "
    "transmitting the Delivery Key, but has some security implications since Internet email "
    "is not encrypted and can be intercepted by third parties.";
constexpr char kKeyInfoSecond[] =
    "If this box is Un-checked, the email(s) the recipient(s) receive will not include the "
    "Delivery Key information at all.  As a result, you'll need to send the recipient(s) the "
    "Delivery Key(s) separately by another communication method, such as via fax or a phone "
    "call.  This is more secure because the Delivery Key is not transmitted over the public "
    "Internet and hence cannot be viewed by third parties.";
constexpr char kKeyInfoCaption[] = "Delivery Key Information";

// Drops one slash at the end, so "/data/Docs/" becomes "/data/Docs". The size check keeps the root
// "/" from becoming an empty path.
std::string WithoutTrailingSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The name after the last slash: "/data/Docs/" gives "Docs", and a path without a slash is
// returned whole. The root "/" gives an empty name, which keeps page 1 incomplete.
std::string LastElement(const std::string& path) {
    const std::string trimmed = WithoutTrailingSlash(path);
    const size_t cut = trimmed.find_last_of('/');
    return cut == std::string::npos ? trimmed : trimmed.substr(cut + 1);
}

// The wizard's banner, drawn anew.
QPixmap Banner() {
    QPixmap picture(135, 40);
    QPainter painter(&picture);
    QLinearGradient shade(0, 0, 135, 0);
    shade.setColorAt(0, QColor(24, 52, 96));
    shade.setColorAt(1, QColor(70, 130, 190));
    // A new pixmap starts with undefined content, so the fill has to cover all of it before the
    // text is drawn.
    painter.fillRect(picture.rect(), shade);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, "Vesmar Delivery");
    return picture;
}

void SetBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// A group's title in bold; what it holds keeps the page's font.
void SetBoldTitle(QGroupBox* group) {
    // Copied before the group turns bold, or the children would be given the bold font too. Only
    // direct children need it set; deeper widgets inherit from them.
    QFont normal = group->font();
    normal.setBold(false); // set, so that the group's bold is not inherited
    SetBold(group);
    for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setFont(normal);
}

// The links a pack left out, named on page 1 before the price is asked; a
// long list is cut here, the summary names every one.
std::string LeftOutText(const std::vector<std::string>& links) {
    // With seven links the text names five and ends in "and 2 more"; with exactly five it names
    // them all and adds no count.
    constexpr size_t kNamedOnPage = 5;
    if (links.empty())
        return {};
    std::string text = "Links are not delivered; left out: ";
    for (size_t i = 0; i < links.size() && i < kNamedOnPage; ++i)
        text += (i ? ", " : "") + pui::ShownName(links[i]);
    if (links.size() > kNamedOnPage)
        text += " and " + std::to_string(links.size() - kNamedOnPage) +
                " more (the summary names them all)";
    return text + ".";
}

} // namespace

// Page 1.

CSendWizPage1::CSendWizPage1(CSendWizardSheet& sheet)
    : m_ui(std::make_unique<Ui::SendWizPage1>()), m_sheet(sheet) {
    m_ui->setupUi(this);
    m_ui->banner->setPixmap(Banner());
    SetBold(m_ui->text);
    SetBoldTitle(m_ui->delivery);
    // Without this Qt sends the page no drag or drop events, and the two handlers below would not
    // run.
    setAcceptDrops(true);
    connect(m_ui->choose, &QPushButton::clicked, this, &CSendWizPage1::OnChooseFileOrFolder);
}

// Defined here, where the Ui class is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type. The same holds for the other two pages.
CSendWizPage1::~CSendWizPage1() = default;

// Called before the sheet's loop runs, so it leaves the buttons to initializePage. An empty path
// means nothing was handed over, and the user chooses on the page.
void CSendWizPage1::Start(const std::string& path) {
    if (path.empty())
        return;
    ShowIcon(path);
    m_name = LastElement(path);
    ShowName();
    m_packing = true;
    m_sheet.Controller().SetSourcePath(path);
}

void CSendWizPage1::initializePage() {
    UpdateWizardButtons();
}

// A chosen name alone is not enough: Next also waits until OnPackComplete has cleared m_packing.
bool CSendWizPage1::isComplete() const {
    return !m_name.empty() && !m_packing;
}

void CSendWizPage1::UpdateWizardButtons() {
    m_sheet.SetWizardButtons(isComplete() ? CSendWizardSheet::kNext : 0);
}

void CSendWizPage1::SelectPath(const std::string& path) {
    ShowIcon(path);
    m_name = LastElement(path);
    ShowName();
    m_packing = true; // no Next until its size is known
    UpdateWizardButtons();
    // Comes last, once m_packing is set: set afterwards, the flag would undo an OnPackComplete
    // that had already run, and Next would stay off.
    m_sheet.Controller().SetSourcePath(WithoutTrailingSlash(path));
}

void CSendWizPage1::ShowIcon(const std::string& path) {
    m_ui->icon->setPixmap(
        QFileIconProvider().icon(QFileInfo(QString::fromStdString(path))).pixmap(32, 32));
}

// The name is a file's, shown as it is: a long one wraps rather than widen
// the page.
void CSendWizPage1::ShowName() {
    m_ui->name->setText(QString::fromStdString(pui::WithWordBreaks(pui::ShownName(m_name))));
}

void CSendWizPage1::SetProcessingText(const std::string& name) {
    // The name is outside text; as plain text, markup in it is shown rather than interpreted.
    m_ui->text->setTextFormat(Qt::PlainText);
    m_ui->text->setText(QString::fromStdString("Processing " + pui::ShownName(name)));
}

// Reached through a queued call from the wizard, so it runs on the page's own thread. m_packing is
// cleared before the buttons are updated, since isComplete reads it.
void CSendWizPage1::OnPackComplete(int64_t total) {
    m_total = total;
    m_packing = false;
    m_ui->text->setText(QString::fromStdString("Your delivery is " + FormatDeliverySize(total) +
                                               "\nClick Next to continue."));
    const std::string leftOut = LeftOutText(m_sheet.Controller().LeftOutLinks());
    m_ui->leftOut->setText(QString::fromStdString(leftOut));
    m_ui->leftOut->setVisible(!leftOut.empty());
    UpdateWizardButtons();
}

void CSendWizPage1::SetReconnecting(bool on) {
    m_ui->reconnecting->setVisible(on);
}

void CSendWizPage1::OnChooseFileOrFolder() {
    pui::CDirDialog dialog(m_sheet.Controller().SourcePath(), "", this);
    dialog.setWindowTitle(kChooseTitle);
    // Cancelling the dialog keeps the earlier choice and its packed size; only the buttons are set
    // again.
    if (dialog.DoModal() == QDialog::Accepted)
        SelectPath(WithoutTrailingSlash(dialog.Path()));
    else
        UpdateWizardButtons();
}

// Accepts a drag with URLs of whatever kind; whether one of them is a local file is only settled
// in dropEvent.
void CSendWizPage1::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CSendWizPage1::dropEvent(QDropEvent* event) {
    // One file or folder per delivery: the first dropped path, the others
    // are ignored.
    for (const QUrl& url : event->mimeData()->urls()) {
        // A web link, for instance, has no local path to pack. If no URL is local, the drop is not
        // accepted and the present choice stays.
        if (!url.isLocalFile())
            continue;
        SelectPath(url.toLocalFile().toStdString());
        event->acceptProposedAction();
        return;
    }
}

// Page 2.

CSendWizPage2::CSendWizPage2(CSendWizardSheet& sheet)
    : m_ui(std::make_unique<Ui::SendWizPage2>()), m_sheet(sheet) {
    m_ui->setupUi(this);
    m_ui->banner->setPixmap(Banner());
    m_ui->sender->setMaxLength(kMaxSender);
    m_ui->sender->setText(QString::fromStdString(sheet.Controller().UserName()).left(kMaxSender));
    m_ui->limitText->setText(QString::fromStdString(
        "Enter up to " + std::to_string(sheet.Controller().RecipientLimit()) +
        " email addresses, separated by spaces, commas, semicolons, or carriage returns."));
    // Connected before Fill is called, so prefilled recipients are checked just like typed ones.
    connect(m_ui->recipients, &QPlainTextEdit::textChanged, this,
            &CSendWizPage2::UpdateWizardButtons);
    connect(m_ui->addressBook, &QPushButton::clicked, this, &CSendWizPage2::OnAddressBook);
}

CSendWizPage2::~CSendWizPage2() = default;

void CSendWizPage2::Fill(const std::string& recipients, const std::string& message) {
    m_ui->recipients->setPlainText(QString::fromStdString(recipients));
    m_ui->message->setPlainText(QString::fromStdString(message));
}

void CSendWizPage2::initializePage() {
    UpdateWizardButtons();
}

// Answers from the result UpdateWizardButtons stored, so the recipients are not parsed again each
// time the wizard asks.
bool CSendWizPage2::isComplete() const {
    return m_nextAllowed;
}

void CSendWizPage2::UpdateWizardButtons() {
    int flags = 0;
    // While the address book is being asked, neither Back nor Next is offered. Otherwise Back is
    // on, and Next also needs recipients the controller counts above zero and a link that is not
    // reconnecting.
    if (!m_busy) {
        const std::string recipients = m_ui->recipients->toPlainText().toStdString();
        flags = CSendWizardSheet::kBack;
        if (!recipients.empty() && !m_reconnecting &&
            m_sheet.Controller().LimitRecipients(recipients) > 0)
            flags |= CSendWizardSheet::kNext;
    }
    // Stored before SetWizardButtons, which emits completeChanged; the wizard then asks isComplete
    // and would get the old answer.
    m_nextAllowed = (flags & CSendWizardSheet::kNext) != 0;
    if (m_sheet.currentPage() == this)
        m_sheet.SetWizardButtons(flags);
}

void CSendWizPage2::SetReconnecting(bool on) {
    m_ui->reconnecting->setVisible(on);
    m_reconnecting = on;
    UpdateWizardButtons();
}

void CSendWizPage2::OnAddressBook() {
    UpdateWizardButtons();
    // Turns away a second press while the first pick is still running, should the pick run an
    // event loop.
    if (m_busy)
        return;
    std::function<std::vector<std::string>()> pick = m_sheet.Hooks().pickAddresses;
    if (!pick)
        pick = &PickAddressesFromBook;
    m_busy = true;
    try {
        std::string text;
        // Picked addresses go in front of what was typed: picks A and B with C in the box give "A,
        // B, C". If the pick throws, the box is left as it was.
        for (const std::string& address : pick())
            text += address + ", ";
        m_ui->recipients->setPlainText(QString::fromStdString(text) +
                                       m_ui->recipients->toPlainText());
    } catch (...) {
        // The book said why itself; the page just goes on.
    }
    // Placed after the catch so that it is reached on failure too; left set, it would keep Back
    // and Next off for good. The update that follows replaces the one setPlainText caused while
    // the page was busy.
    m_busy = false;
    UpdateWizardButtons();
}

// Returning true moves on without waiting for the price. Page 3 keeps Start Delivery off until
// RefreshSummary gives it a summary.
bool CSendWizPage2::validatePage() {
    ISendWizardController& controller = m_sheet.Controller();
    controller.SetSenderName(m_ui->sender->text().toStdString());
    controller.RequestPrice(m_ui->recipients->toPlainText().toStdString(),
                            m_ui->message->toPlainText().toStdString());
    return true;
}

// Page 3.

CSendWizPage3::CSendWizPage3(CSendWizardSheet& sheet)
    : m_ui(std::make_unique<Ui::SendWizPage3>()), m_sheet(sheet) {
    m_ui->setupUi(this);
    m_ui->banner->setPixmap(Banner());
    SetBoldTitle(m_ui->deliveryGroup);
    SetBoldTitle(m_ui->emailGroup);
    m_ui->includeKey->setChecked(true);
    connect(m_ui->saveSummary, &QPushButton::clicked, this, &CSendWizPage3::OnSaveSummary);
    connect(m_ui->keyInfo, &QPushButton::clicked, this, &CSendWizPage3::OnKeyInfo);
}

CSendWizPage3::~CSendWizPage3() = default;

void CSendWizPage3::initializePage() {
    UpdateWizardButtons();
}

// An empty m_summary stands for no price yet, or a refused one. A reconnect only holds Start
// Delivery back; the summary is kept and counts again afterwards.
bool CSendWizPage3::isComplete() const {
    return !m_summary.empty() && !m_reconnecting;
}

void CSendWizPage3::UpdateWizardButtons() {
    m_sheet.setButtonText(QWizard::FinishButton, "Start &Delivery");
    if (m_sheet.currentPage() == this)
        m_sheet.SetWizardButtons(CSendWizardSheet::kBack |
                                 (isComplete() ? CSendWizardSheet::kFinish : 0));
}

void CSendWizPage3::RefreshSummary() {
    m_summary = m_sheet.Controller().MakeSendSummary();
    // It names the chosen file, whose name is outside text.
    m_ui->summary->setPlainText(pui::ShownLinesForBox(m_summary));
    m_ui->saveSummary->setEnabled(true);
    UpdateWizardButtons();
}

// The reason goes into the box only, not into m_summary, so it can be neither started from nor
// saved as a summary.
void CSendWizPage3::ShowPriceRefused(const std::string& text) {
    m_summary.clear();
    m_ui->summary->setPlainText(QString::fromStdString(text));
    m_ui->saveSummary->setEnabled(false);
    UpdateWizardButtons();
}

void CSendWizPage3::SetReconnecting(bool on) {
    m_ui->reconnecting->setVisible(on);
    m_reconnecting = on;
    UpdateWizardButtons();
}

void CSendWizPage3::cleanupPage() {
    m_summary.clear();
    m_ui->summary->clear();
    UpdateWizardButtons();
}

bool CSendWizPage3::validatePage() {
    ISendWizardController& controller = m_sheet.Controller();
    // The key choice must reach the controller before StartDelivery.
    controller.SetKeyInEmail(m_ui->includeKey->isChecked());
    controller.StartDelivery();
    // The sheet saves its placement in reject, which finishing does not pass through, so it is
    // saved here as well.
    SaveWizardPlacement();
    return true;
}

void CSendWizPage3::OnSaveSummary() {
    pui::SaveFileRequest request;
    // For the source "/data/Docs" the suggested name is "Docs Summary.txt".
    request.suggestedName = LastElement(m_sheet.Controller().SourcePath()) + " Summary.txt";
    request.defaultSuffix = "txt";
    const std::optional<std::string> path = pui::uiService().ChooseSaveFile(request);
    // A cancelled dialog or a failed write ends here, so the summary still counts as unsaved. What
    // is written is m_summary itself, not the form prepared for the box.
    if (!path || !WriteSummaryFile(*path, m_summary))
        return;
    m_sheet.Controller().SetSummaryUnsaved(false);
    m_summarySaved = true;
}

void CSendWizPage3::OnKeyInfo() {
    if (m_sheet.Hooks().showKeyInfo)
        m_sheet.Hooks().showKeyInfo(kKeyInfoFirst, kKeyInfoSecond, kKeyInfoCaption);
    else
        pui::uiService().Tell(std::string(kKeyInfoFirst) + "\n\n" + kKeyInfoSecond, kKeyInfoCaption,
                              pui::BoxIcon::Information);
}
