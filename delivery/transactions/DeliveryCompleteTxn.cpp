#include "delivery/transactions/DeliveryCompleteTxn.h"

#include "delivery/packing/DeliveryWork.h"
#include "delivery/transactions/DeliveryCompleteRequest.h"
#include "delivery/transactions/IDeliveryTxnHost.h"
#include "progress/ProgressHandler.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <cstring>
#include <utility>

namespace {

// The names listed at most, and the bytes they may take together: a long
// list is counted rather than named, so the text fits a status window whole.
constexpr size_t kMaxNamesListed = 5;
constexpr size_t kMaxListedBytes = 80;
// A first name longer than this is cut, so one name cannot crowd out the rest
// and a name without blanks still fits a row of the status window.
constexpr size_t kMaxNameBytes = 40;

// At most the first bytes of a name, never ending inside a character, with
// "..." where it was cut.
std::string Shortened(const std::string& name, size_t bytes) {
    if (name.size() <= bytes)
        return name;
    size_t end = bytes - 3;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80)
        --end;
    return name.substr(0, end) + "...";
}

} // namespace

CDeliveryCompleteTxn::CDeliveryCompleteTxn(const std::string& recipientPart,
                                           std::vector<std::string> notRestored)
    : m_recipientPart(recipientPart), m_notRestored(std::move(notRestored)) {}

std::string CDeliveryCompleteTxn::OutcomeText(bool receiptSent,
                                              const std::vector<std::string>& notRestored) {
    if (notRestored.empty())
        return receiptSent ? kReceivedText : kReceiptNotSentText;
    std::string names;
    size_t listed = 0;
    for (const std::string& name : notRestored) {
        const std::string shown = Shortened(name, kMaxNameBytes);
        if (listed == kMaxNamesListed ||
            (listed > 0 && names.size() + 2 + shown.size() > kMaxListedBytes))
            break;
        names += (listed > 0 ? ", " : "") + shown;
        ++listed;
    }
    if (listed < notRestored.size())
        names += " and " + std::to_string(notRestored.size() - listed) + " more";
    std::string text = "Delivery received, but " + std::to_string(notRestored.size()) +
                       " file(s) could not be restored on this system (a form only the "
                       "sender's system restores): " +
                       names + ".";
    if (!receiptSent)
        text += "  Receipt notification not sent.";
    return text;
}

CDeliveryCompleteTxn::~CDeliveryCompleteTxn() {
    explicit_bzero(m_recipientPart.data(), m_recipientPart.size());
}

int CDeliveryCompleteTxn::GetTimeoutSeconds() {
    return static_cast<int>(GetNetworkPrefs()->m_postCompleteRspTimeout.load());
}

void CDeliveryCompleteTxn::DoStart() {
    CProgressHandler::GetInstance()->SetTaskStatus(DELIVERY_PROGRESS_ID, "Finishing");
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->SetStatusBar(-1);
}

std::unique_ptr<CRequest> CDeliveryCompleteTxn::DoCreateNextRequest() {
    return OnlyPart(std::make_unique<CDeliveryCompleteRequest>(m_recipientPart));
}

void CDeliveryCompleteTxn::Finish(bool receiptSent) {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
    if (IDeliveryTxnHost* host = IDeliveryTxnHost::GetInstance())
        host->OnDeliveryFinished(m_notRestored.empty() ? VSM_OK : DELIVERY_NOT_ALL_RESTORED,
                                 OutcomeText(receiptSent, m_notRestored));
    if (IServerCommunication* communication = ServerCommunication())
        communication->PostLogoff();
}

bool CDeliveryCompleteTxn::EndUnanswered() {
    if (IsCancelCalled() || IsDisconnected())
        return false;
    SetState(COMPLETE);
    Finish(false);
    return true;
}
