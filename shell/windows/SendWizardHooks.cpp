#include "shell/windows/SendWizardHooks.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/state/DeliveryFileOpener.h"
#include "foundation/BigEndian.h"
#include "persistence/Status.h"
#include "shell/HostLink.h"
#include "shell/StartUp.h"
#include "shell/windows/ModeWarningDlg.h"
#include "shell/windows/WindowState.h"

#include <QCoreApplication>
#include <QWidget>

namespace vsm::shell {
namespace {

constexpr int16_t kWizardStateKey = 21335;
// The key-information box is shorter than the warning's own layout.
constexpr int kKeyInfoHeightChange = -72;

void OpenWithController(const std::string& path) {
    if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
        CDeliveryFileOpener(gluey->ResumeHost()).OpenDeliveryFile(path);
}

// The second start waits for the hand-over's answer: the question whether to
// abandon the send, and any box the opening shows, come after it from the
// program's loop, or that start would wait out its time and say the running
// copy does not answer.
void AfterHandOver(std::function<void()> step) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

bool OnCopyData(const platform::CopyData& block,
                const std::function<void(const std::string&)>& openDeliveryFile) {
    if (block.tag == VC_COPYDATA_HOST) {
        if (block.size < kHostBlockSize || !block.data)
            return false;
        LinkToHost(be::Get32(static_cast<const uint8_t*>(block.data)));
        // The host wants the collaboration back: the user decides about the send.
        AfterHandOver([] {
            if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
                gluey->ConfirmAbort(APP_MODE_COLLABORATION);
        });
        return true;
    }
    if (block.tag != VC_COPYDATA_OPEN_FILE || !block.data)
        return false;
    const auto* bytes = static_cast<const char*>(block.data);
    std::string path(bytes, block.size);
    path = path.substr(0, path.find('\0'));
    if (path.empty())
        return true;
    AfterHandOver([path, openDeliveryFile] {
        CDeliveryGluey* gluey = CDeliveryGluey::GetInstance();
        CStatus* status = CStatus::GetStatus();
        if (gluey && gluey->IsLoggedOn() && !(status && status->IsModal()) &&
            gluey->ConfirmAbort(APP_MODE_RECEIVE_DELIVERY))
            openDeliveryFile(path);
    });
    return true;
}

} // namespace

SendWizardHooks MakeSendWizardHooks(std::function<void(const std::string&)> openDeliveryFile) {
    if (!openDeliveryFile)
        openDeliveryFile = &OpenWithController;
    SendWizardHooks hooks;
    hooks.loadPlacement = [](QWidget& sheet) { LoadWindowState(sheet, kWizardStateKey, false); };
    hooks.savePlacement = [](const QWidget& sheet) { SaveWindowState(sheet, kWizardStateKey); };
    hooks.copyData = [open = std::move(openDeliveryFile)](const platform::CopyData& block) {
        return OnCopyData(block, open);
    };
    hooks.showKeyInfo = [](const std::string& first, const std::string& second,
                           const std::string& caption) {
        CModeWarningDlg dialog;
        dialog.m_firstText = QString::fromStdString(first);
        dialog.m_secondText = QString::fromStdString(second);
        dialog.m_caption = QString::fromStdString(caption);
        dialog.m_extraHeight = kKeyInfoHeightChange;
        dialog.exec();
    };
    return hooks;
}

} // namespace vsm::shell
