/*
 * Moves server events from the threads they arrive on to the user-interface thread, where the
 * controller and the delivery services act on them. Each handler copies what it needs out of its
 * arguments, queues a piece of work through WithGluey or WithServices and returns without waiting
 * for a result. The work looks its target up again when it runs, so an event that outlives the
 * controller or the services is dropped. Steps whose order matters are kept together in one piece
 * of work, so that no other queued work comes between them.
 */
#include "delivery/controller/DeliveryEvents.h"

#include "delivery/controller/DeliveryGluey.h"
#include "delivery/controller/DeliveryServices.h"
#include "delivery/controller/DeliveryTexts.h"
#include "delivery/packing/DeliveryWork.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "transport/UiEvents.h"

#include <vector>

namespace {

// Bounds the buffer allocated for a size that the session information reports: 1 MiB at most, and
// anything larger leaves the message empty.
constexpr int32_t kMaxCustomInfo = 1 << 20;

std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Takes ownership of the copy: the text is duplicated first, then the original goes back through
// VsmDeallocate. Null gives an empty text.
std::string TakeCopy(char* copy) {
    const std::string text = copy ? copy : "";
    VsmDeallocate(copy);
    return text;
}

// Runs the controller's work on the user-interface thread.
void WithGluey(std::function<void(CDeliveryGluey&)> work) {
    // Queued work must own its data, since the caller's pointers may be gone when it runs. Without
    // a dispatcher, or when posting fails, RunOnDeliveryThread runs it at once on the calling
    // thread.
    RunOnDeliveryThread([work = std::move(work)] {
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            work(*gluey);
    });
}

void WithServices(std::function<void(CDeliveryServices&)> work) {
    RunOnDeliveryThread([work = std::move(work)] {
        if (CDeliveryServices* services = CDeliveryServices::GetInstance())
            work(*services);
    });
}

} // namespace

DeliveryDescription DescribeDelivery(IVsmSessionInfo& info) {
    DeliveryDescription description;
    description.sessionId = info.GetSessionId();
    description.totalSize = info.GetTotalSize();
    description.name = TakeCopy(info.GetSessionNameCopy());
    description.sender = TakeCopy(info.GetCreatorNameCopy());
    int32_t size = info.GetCustomSessionInfoSize();
    if (size > 0 && size <= kMaxCustomInfo) {
        std::vector<char> buffer(static_cast<size_t>(size));
        info.GetCustomSessionInfo(size, buffer.data());
        // Keeps the length between 0 and the buffer's size, whatever size holds after the call:
        // with a 100-byte buffer, 120 gives 100 and -1 gives 0.
        const size_t length = std::min(buffer.size(), static_cast<size_t>(std::max(size, 0)));
        const std::string text(buffer.data(), length);
        // Without a NUL, find returns npos and substr keeps the whole text.
        description.message = text.substr(0, text.find('\0'));
    }
    return description;
}

// What a delivery acts on.

int32_t CDeliveryEvents::OnConnectionLost(int32_t error) {
    WithGluey([error](CDeliveryGluey& gluey) {
        // Marked first, so the failure is on record whatever OnConnectionLost goes on to do.
        gluey.MarkFailed();
        gluey.OnConnectionLost(error);
    });
    return 0;
}

int32_t CDeliveryEvents::OnServerMessage(const char* text, const char* url, bool okCancel) {
    WithGluey([text = Text(text), url = Text(url), okCancel](CDeliveryGluey& gluey) {
        gluey.ShowMessageWithUrl(text, url, okCancel);
    });
    return 0;
}

void CDeliveryEvents::OnStatusText(const char* text, bool busy) {
    WithGluey([text = Text(text), busy](CDeliveryGluey& gluey) { gluey.OnStatusText(text, busy); });
}

void CDeliveryEvents::OnUrlReceived(const char* url) {
    WithGluey([url = Text(url)](CDeliveryGluey& gluey) { gluey.OpenUrl(url); });
}

int32_t CDeliveryEvents::OnConnectionState(int32_t stage) {
    WithGluey([stage](CDeliveryGluey& gluey) { gluey.ShowConnectionProgress(stage); });
    return 0;
}

int32_t CDeliveryEvents::OnLogonFailed(int32_t error) {
    WithGluey([error](CDeliveryGluey& gluey) { gluey.ShowLogonError(error); });
    return 0;
}

void CDeliveryEvents::OnLoggedOn(const char*, int32_t, bool) {
    // Posted as an event of its own instead of going to the controller directly; the user name, id
    // and flag are not passed on.
    vsm::ui::PostUiEvent(vsm::ui::DeliveryLoggedOn{});
}

void CDeliveryEvents::OnPostComplete(int32_t result, const std::string& text, CPostSnapshot*) {
    if (result != 0) {
        CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryEvents::OnPostComplete");
        VSM_LOG(LOG_LEVEL_ERROR, "Error code = " << result << ", reason = " << text);
    }
    WithGluey([result, text](CDeliveryGluey& gluey) {
        if (result != 0)
            gluey.SetSummaryUnsaved(false);
        // Has to come before OnDeliveryFinished, which may post the log-off: Logoff reads the
        // abandon mark to decide whether the send's state file and packed files go.
        if (result == DELIVERY_CANNOT_BE_SENT)
            gluey.AbandonSend();
        if (CDeliveryServices* services = CDeliveryServices::GetInstance())
            services->OnPostComplete(result);
        gluey.OnDeliveryFinished(result, text);
    });
}

void CDeliveryEvents::OnDataDownloaded(const char* spoolPath, bool) {
    WithServices([path = Text(spoolPath)](CDeliveryServices& services) {
        services.OnSpoolDownloaded(path);
    });
}

void CDeliveryEvents::OnDownloadFailed(int32_t error) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryEvents::OnDownloadFailed");
    // A download cancelled by the log-off: whoever ended the receive (the
    // user's Cancel, a ticket handed over) says so; there is no failure to
    // report, and the receive it belonged to may be over already.
    if (error == DELIVERY_CANCELLED) {
        VSM_LOG(LOG_LEVEL_INFO, "The delivery's download was cancelled");
        return;
    }
    VSM_LOG(LOG_LEVEL_ERROR, "Error code = " << error);
    WithGluey([error](CDeliveryGluey& gluey) {
        CProgressHandler::GetInstance()->RemoveTask(kDeliveryTaskId);
        // Built before any log-off, because Logoff empties the download folder that the text is
        // given here.
        const std::string text =
            DownloadFailureText(error, CStatus::GetStatus()->GetDownloadFolder());
        // Larger than announced: no resume can mend it, so it ends here and
        // nothing of it stays.
        if (error == DELIVERY_TOO_LARGE) {
            // The order counts. Logoff removes the received files only if the abandon mark is set
            // while the mode is still receive, and it then resets the mode. OnDeliveryFinished,
            // called last, still recognizes a receive by the mode Logoff remembered.
            gluey.AbandonReceive();
            gluey.Logoff(false);
        }
        gluey.OnDeliveryFinished(error, text);
    });
}

bool CDeliveryEvents::OnSessionKeyNeeded(const std::string&) {
    return true;
}

void CDeliveryEvents::OnSessionLoaded(IVsmSessionInfo* info, const CId&, bool) {
    if (!info)
        return;
    // The information is the caller's: what the delivery needs is taken now.
    WithServices([description = DescribeDelivery(*info)](CDeliveryServices& services) {
        services.OnServerDeliveryReply(description);
    });
}

void CDeliveryEvents::OnLoadSessionFailed(int32_t error, const std::string& reason,
                                          int32_t sessionNumber) {
    // A join the log-off cancelled is no refusal, and the delivery it
    // belonged to may be over already: whoever ended it says so.
    if (error == DELIVERY_CANCELLED) {
        VSM_LOG(LOG_LEVEL_INFO, "The delivery's join was cancelled");
        return;
    }
    WithGluey([error, reason, sessionNumber](CDeliveryGluey& gluey) {
        // With this flag clear, OfferSummary returns at once, so no summary is offered for a
        // delivery that was refused.
        gluey.SetSummaryUnsaved(false);
        gluey.OnDeliveryError(error, reason, sessionNumber);
    });
}

void CDeliveryEvents::OnLoadSessionRequest(int32_t sessionNumber) {
    WithGluey(
        [sessionNumber](CDeliveryGluey& gluey) { gluey.OnLoadSessionRequest(sessionNumber); });
}

int32_t CDeliveryEvents::OnReconnectFailed(int32_t delaySeconds) {
    WithGluey([delaySeconds](CDeliveryGluey& gluey) { gluey.OnReconnectRequired(delaySeconds); });
    return 0;
}

int32_t CDeliveryEvents::OnReconnecting() {
    WithGluey([](CDeliveryGluey& gluey) { gluey.OnReconnecting(); });
    return 0;
}

void CDeliveryEvents::OnResetProgress() {
    // A progress reset is taken as the end of a reconnect: the controller hides its reconnect
    // display and restarts the time estimate.
    WithGluey([](CDeliveryGluey& gluey) { gluey.OnReconnectDone(); });
}

void CDeliveryEvents::OnDeliveryPrice(int32_t cost, const char* text) {
    // The controller makes the delivery's id, ticket and recipient keys when the price arrives, so
    // creating the delivery has to wait for this event.
    WithGluey(
        [cost, text = Text(text)](CDeliveryGluey& gluey) { gluey.OnDeliveryPrice(cost, text); });
}

void CDeliveryEvents::OnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) {
    WithGluey([error, text = Text(text), value](CDeliveryGluey& gluey) {
        gluey.SetSummaryUnsaved(false);
        // The value matters only when the code asks for a new price: OnTransferEnded then puts the
        // text as a question, and on a yes takes the value as the price and starts the delivery
        // again.
        gluey.OnTransferEnded(error, text, value);
    });
}

void CDeliveryEvents::OnRemoteLogoff(const char* reason) {
    WithGluey([reason = Text(reason)](CDeliveryGluey& gluey) { gluey.OnRemoteLogoff(reason); });
}
