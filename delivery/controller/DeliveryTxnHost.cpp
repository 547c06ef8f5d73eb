#include "delivery/controller/DeliveryTxnHost.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/controller/IDelivStatusWindow.h"
#include "delivery/state/StateFile.h"

void CDeliveryTxnHost::SetDownloadSpoolName(const std::string& path) {
    std::lock_guard lock(m_mutex);
    m_downloadSpoolName = path;
}

std::string CDeliveryTxnHost::GetDownloadSpoolName() {
    std::lock_guard lock(m_mutex);
    return m_downloadSpoolName;
}

// Outcomes: in the order the transaction thread reports them, on the
// user-interface thread.

void CDeliveryTxnHost::SetServerKeyText(const std::string& text) {
    RunOnDeliveryThread([text] {
        if (CDeliveryServices* services = CDeliveryServices::GetInstance())
            services->SetServerKeyText(text);
    });
}

void CDeliveryTxnHost::OnDeliveryFinished(int32_t code, const std::string& text) {
    RunOnDeliveryThread([code, text] {
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->OnDeliveryFinished(code, text);
    });
}

void CDeliveryTxnHost::OnPostComplete(int32_t code) {
    RunOnDeliveryThread([code] {
        if (CDeliveryServices* services = CDeliveryServices::GetInstance())
            services->OnPostComplete(code);
    });
}

void CDeliveryTxnHost::OnFinishAsked() {
    // Marked at once: a stop before the answer must find it.
    MarkFinishAsked();
}

void CDeliveryTxnHost::OnFinishAnswered(int32_t code) {
    // Marked before anything is said or removed: a stop after the answer
    // must never ask the server to finish (and tell the recipients) again.
    if (FinishCodeMeansSent(code))
        MarkSendFinished();
}

void CDeliveryTxnHost::OnSpoolDownloaded(const std::string& path) {
    RunOnDeliveryThread([path] {
        if (CDeliveryServices* services = CDeliveryServices::GetInstance())
            services->OnSpoolDownloaded(path);
    });
}

void CDeliveryTxnHost::SetStatusBar(int32_t mode) {
    RunOnDeliveryThread([mode] {
        if (IDelivStatusWindow* window = IDelivStatusWindow::GetInstance())
            window->SetProgress(mode);
    });
}

void CDeliveryTxnHost::OnPriceRefused(int32_t code, const std::string& reason) {
    RunOnDeliveryThread([code, reason] {
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            gluey->OnPriceRefused(code, reason);
    });
}
