#include "control/sessions/windows/CreateSessionDlg.h"

#include "control/sessions/windows/ProjectNameDlg.h"
#include "control/sessions/windows/SessionIcons.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "ui_CreateSessionDlg.h"

#include <QMenu>

namespace vsm::sessions {
namespace {

namespace pui = platform::ui;

constexpr char kCaption[] = "Create Session Failed";
constexpr char kNameInUse[] =
    "The name you have chosen is already in use.  Please choose a different one.";
constexpr char kNameTooShort[] = "Session names must be at least three characters.";
constexpr char kNameForbidden[] = "A session name cannot hold /, \\ or control characters.";
constexpr char kCreateFailed[] = "Create session failed.";
constexpr char kSelectProject[] = "Please select a project to add.";

bool HasSelection(const QComboBox* combo) {
    return combo->currentIndex() >= 0 &&
           combo->currentText() == combo->itemText(combo->currentIndex());
}

} // namespace

CCreateSessionDlg::CCreateSessionDlg(IBrowserHost& host, int32_t folderId, int32_t sessionId)
    : CSessionDlg(host, folderId, sessionId), m_ui(std::make_unique<Ui::CreateSessionDlg>()) {
    m_ui->setupUi(this);
    m_ui->fixedSampleRate->hide();
    m_ui->fixedBitDepth->hide();
    m_ui->sessionName->setText("Untitled Session");
    m_ui->bitDepth->addItems({"16 Bit", "24 Bit", "32 Bit"});
    m_ui->sampleRate->addItems(
        {"44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz", "176.4 kHz", "192 kHz"});
    m_ui->bitDepth->setCurrentIndex(0);
    m_ui->sampleRate->setCurrentIndex(0);
    m_ui->favorites->setIcon(FavoritesIcon());
    connect(m_ui->open, &QPushButton::clicked, this, [this] { CreateOrOpen(); });
    connect(m_ui->cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_ui->sessionName, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
    InitBrowser();
}

CCreateSessionDlg::~CCreateSessionDlg() = default;

void CCreateSessionDlg::CreateBrowserWindow(QWidget*) {
    show();
    raise();
    activateWindow();
}

void CCreateSessionDlg::SetSessionName(const std::string& name) {
    m_ui->sessionName->setText(QString::fromStdString(name));
}

void CCreateSessionDlg::FixFormat() {
    m_ui->sampleRate->hide();
    m_ui->bitDepth->hide();
    m_ui->fixedSampleRate->setText(m_ui->sampleRate->currentText());
    m_ui->fixedBitDepth->setText(m_ui->bitDepth->currentText());
    m_ui->fixedSampleRate->show();
    m_ui->fixedBitDepth->show();
}

bool CCreateSessionDlg::IsReady() const {
    return IsInsideFolder() && HasSelection(m_ui->sampleRate) && HasSelection(m_ui->bitDepth) &&
           !m_ui->sessionName->text().isEmpty();
}

void CCreateSessionDlg::UpdateButtons() {
    m_ui->open->setText("Create");
    m_ui->open->setEnabled(IsReady());
    if (const CVsmNode* root = ViewedFolder()) {
        if (root->IsPublic()) {
            m_ui->encrypt->setChecked(false);
            m_ui->encrypt->setEnabled(false);
        } else {
            m_ui->encrypt->setEnabled(true);
        }
    }
}

void CCreateSessionDlg::OnListDoubleClicked() {
    m_ui->open->setText("Create");
    OpenSelected();
}

void CCreateSessionDlg::CreateOrOpen() {
    if (!IsReady()) {
        OpenSelected();
        return;
    }
    const std::string name = m_ui->sessionName->text().toStdString();
    const int32_t sampleRate = SampleRateCode(m_ui->sampleRate->currentText().toStdString());
    const int32_t bitDepth = BitDepthCode(m_ui->bitDepth->currentText().toStdString());
    const auto refuse = [this](const char* text) {
        RunModal([text] { pui::uiService().Tell(text, kCaption, pui::BoxIcon::None); });
    };
    for (int32_t i = 1; i <= Nodes().GetCount(); ++i)
        if (Nodes().GetAt(i)->GetName() == name) {
            refuse(kNameInUse);
            return;
        }
    if (m_ui->sessionName->text().size() < 3) {
        refuse(kNameTooShort);
        return;
    }
    if (HoldsForbiddenNameCharacters(name)) {
        refuse(kNameForbidden);
        return;
    }
    try {
        Host().SetEncryptNewSession(m_ui->encrypt->isChecked());
        Host().CreateSession(name, CurrentFolderId(), sampleRate, bitDepth);
    } catch (...) {
        if (!RunModal([] { pui::uiService().Tell(kCreateFailed, kCaption, pui::BoxIcon::None); }))
            return;
    }
    CloseBrowser();
}

void CCreateSessionDlg::ShowFavoritesMenu() {
    QMenu* menu = Host().FillProjectFavoritesMenu();
    const std::vector<CSessionPrefsEntry> shown = ShownFavorites(true);
    const CVsmNode* node = SelectedNode();
    QAction* add = nullptr;
    for (QAction* action : menu->actions())
        if (pui::controlId(action) == ID_ADD_TO_FAVORITES)
            add = action;
    // The menu is the main window's: its item is enabled again afterwards.
    if (add)
        add->setEnabled(node && node->GetNodeType() != NODE_SESSION);
    int command = 0;
    const bool open =
        RunModal([&] { command = Host().TrackPopupMenu(menu, BelowRight(m_ui->favorites)); });
    if (add)
        add->setEnabled(true);
    if (!open || command == 0)
        return;
    if (command == ID_ADD_TO_FAVORITES) {
        AddSelectedToFavorites(kSelectProject);
        return;
    }
    if (command == ID_REMOVE_FROM_FAVORITES) {
        RunRemoveFavorites();
        return;
    }
    const CSessionPrefsEntry* favorite = ChosenFavorite(shown, command);
    if (favorite && favorite->kind == NODE_PROJECT_FOLDER) {
        const CSessionPrefsEntry entry = *favorite;
        OpenProjectFavorite(entry);
    }
}

void CCreateSessionDlg::OnCancel() {
    hide();
    Host().CancelRequest();
    CloseBrowser();
}

} // namespace vsm::sessions
