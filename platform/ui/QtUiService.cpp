#include "platform/ui/QtUiService.h"

#include "platform/ui/BrowseForFolder.h"
#include "platform/ui/OwnedModal.h"
#include "platform/ui/ShownText.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace vsm::platform::ui {
namespace {

IUiService* g_service = nullptr;

QMessageBox::Icon ToQt(BoxIcon icon) {
    switch (icon) {
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
    case BoxIcon::Exclamation:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQt(BoxChoice choice) {
    switch (choice) {
    case BoxChoice::Ok:
        return QMessageBox::Ok;
    case BoxChoice::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxChoice::YesNo:
    case BoxChoice::YesNoDefaultNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxChoice::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

// Texts of boxes come from the server and other users too: they show as
// plain running text, so no markup renders and no link can be followed; a
// long word wraps rather than run past the box's edge.
void MakeBox(QMessageBox& box, const std::string& text, const std::string& caption) {
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setWindowTitle(QString::fromStdString(ShownName(caption)));
    box.setText(QString::fromStdString(WithWordBreaks(ShownLines(RunningText(text)))));
}

} // namespace

IUiService& uiService() {
    static QtUiService qtService;
    return g_service ? *g_service : qtService;
}

void setUiService(IUiService* service) {
    g_service = service;
}

void QtUiService::Tell(const std::string& text, const std::string& caption, BoxIcon icon) {
    OwnedModal<QMessageBox> box(ToQt(icon), QString(), QString(), QMessageBox::Ok,
                                QApplication::activeWindow());
    MakeBox(*box.get(), text, caption);
    box.exec();
}

BoxReply QtUiService::Ask(const std::string& text, const std::string& caption, BoxChoice choice,
                          BoxIcon icon) {
    // A box whose window went while it was up answers as cancelled.
    OwnedModal<QMessageBox> box(ToQt(icon), QString(), QString(), ToQt(choice),
                                QApplication::activeWindow());
    MakeBox(*box.get(), text, caption);
    if (choice == BoxChoice::YesNoDefaultNo)
        box->setDefaultButton(QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Ok:
        return BoxReply::Ok;
    case QMessageBox::Yes:
        return BoxReply::Yes;
    case QMessageBox::No:
        return BoxReply::No;
    default:
        return BoxReply::Cancel;
    }
}

std::optional<std::string> QtUiService::ChooseSaveFile(const SaveFileRequest& request) {
    OwnedModal<QFileDialog> dialog(QApplication::activeWindow(),
                                   QString::fromStdString(request.caption), QString(),
                                   QString::fromStdString(request.filter));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
    dialog->selectFile(QString::fromStdString(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted || !dialog.get() || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().front().toStdString();
}

std::optional<std::string> QtUiService::ChooseFolder(const std::string& caption,
                                                     const std::string& start) {
    // The browser with its New Folder button, so that a delivery can be
    // received into a folder made on the spot.
    CSwBrowseForFolder browse(QApplication::activeWindow());
    browse.m_title = caption;
    browse.m_initialFolder = start;
    if (!browse.Browse())
        return std::nullopt;
    return browse.Path();
}

} // namespace vsm::platform::ui
