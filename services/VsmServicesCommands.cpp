// Command reception: blocks from the control application become commands that
// wait in the facade's queue and run one at a time, in arrival order, on the
// host's thread.
#include "channel/CmdBlockReader.h"
#include "channel/VsmMsgCodes.h"
#include "commands/CreateServicesCmd.h"
#include "commands/DataNotificationCmd.h"
#include "commands/MediaDownloadedCmd.h"
#include "commands/PostCompleteCmd.h"
#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "objectmodel/ServicesCall.h"
#include "services/QueuedServicesWork.h"
#include "services/VsmServices.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the command, logging whatever it throws: one failing command must not
// stop the ones behind it.
void ExecuteLogged(CVsmServicesCmd& command) {
    try {
        command.Execute();
    } catch (const CVsmException& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, "Command failed with " << std::hex << failure.GetVsmErrorType());
    } catch (const std::exception& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, "Command failed: " << failure.what());
    } catch (long code) {
        VSM_LOG(LOG_LEVEL_ERROR, "Command failed with " << std::hex << code);
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Command failed");
    }
}

} // namespace

void CVsmServices::RegisterForCommands() {
    // Every command code, 405 included (a failed download must reach the host).
    for (int32_t code = MSG_DATA_NOTIFICATION; code <= MSG_INITIALIZE_OWNERSHIP; ++code)
        RegisterToRcv(code, MsgCallback(this, &CVsmServices::OnMsg));
    RegisterToRcv(MSG_DELETE_CURRENT_PROJECT,
                  MsgCallback(this, &CVsmServices::OnDeleteCurrentProjectMsg));
}

void CVsmServices::OnMsg(CVsmMsg* block) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::OnMsg");
    const int32_t code = block->code;
    std::unique_ptr<CVsmServicesCmd> command(CreateServicesCmd(code));
    if (!command) {
        CVsmMsg::Free(block);
        return;
    }
    try {
        command->Initialize(block);
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Block " << code << " refused; no command queued");
        return;
    }
    QueueCommand(command.release());
}

CVsmServices* CVsmServices::QueueCommand(CVsmServicesCmd* command) {
    m_commandQueue.push_back(command);
    return ExecuteQueuedCommands();
}

void CVsmServices::QueueMediaDownloaded(const CId& assetId, RendClassType renderClass) {
    if (std::this_thread::get_id() != m_servicesThread) {
        // The report goes the way the control application's own 404 comes:
        // the queue is not this thread's to run, nor the host's callbacks.
        CMediaDownloadedBlock(assetId, renderClass).PostToOwnServices();
        return;
    }
    QueueCommand(new CMediaDownloadedCmd(assetId, renderClass));
}

CVsmServices* CVsmServices::ExecuteQueuedCommands() {
    // A call from inside a command's Execute returns at once: the commands it
    // would run follow the current one from the outer loop.
    if (m_pumpRunning)
        return this;
    while (!(m_paused && m_pauseNotifications)) {
        const auto next = NextRunnableCommand();
        if (next == m_commandQueue.end())
            break;
        std::unique_ptr<CVsmServicesCmd> command(*next);
        m_commandQueue.erase(next);
        if (!command)
            continue;
        m_pumpRunning = true;
        ExecuteLogged(*command);
        // The host may have deleted the services from a callback: then the
        // command goes and nothing of this object is touched.
        if (GetInstance() != this)
            return nullptr;
        m_pumpRunning = false;
        command.reset();
        if (GetInstance() != this)
            return nullptr;
    }
    return this;
}

std::deque<CVsmServicesCmd*>::iterator CVsmServices::NextRunnableCommand() {
    // A whole project arriving while the host has yet to take the removal of
    // the one it replaces would merge into the doomed copy and go with it: it
    // waits until the host has seen the old project go. The downloads behind
    // it wait with it to stay in order, and so do the commands that change
    // the session or studio project it lands in, so that the host sees the
    // load's creation before their deletion. Every other command runs.
    bool loadHeld = false;
    for (auto it = m_commandQueue.begin(); it != m_commandQueue.end(); ++it) {
        const auto* download = dynamic_cast<CDataNotificationCmd*>(*it);
        if (!download) {
            if (loadHeld && *it && (*it)->ChangesWhereLoadsLand())
                continue;
            return it;
        }
        if (loadHeld)
            continue;
        if (download->IsProjectLoad() && HasQueuedProjectChange()) {
            loadHeld = true;
            continue;
        }
        return it;
    }
    return m_commandQueue.end();
}

std::vector<std::string> CVsmServices::SpoolsOfQueuedCommands() const {
    std::vector<std::string> spools;
    for (const CVsmServicesCmd* command : m_commandQueue)
        if (const auto* data = dynamic_cast<const CDataNotificationCmd*>(command))
            spools.push_back(data->GetSpoolFilename());
    return spools;
}

void CVsmServices::OnDeleteCurrentProjectMsg(CVsmMsg* block) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::OnDeleteCurrentProjectMsg");
    // A bare block of 16 bytes: any other is refused and drops nothing.
    const CCmdBlockReader reader(
        block, MSG_DELETE_CURRENT_PROJECT, VSM_MSG_HEADER_SIZE, CCmdBlockReader::PayloadWords::None,
        "CVsmServices::OnDeleteCurrentProjectMsg", CCmdBlockReader::Refusal::ResultKept);
    if (reader.IsRefused())
        return;
    // 424 has no command of its own on the wire: it waits in the queue like
    // the others, so that it drops the project the commands before it left, a
    // whole-project load held for the host included.
    QueueCommand(new CQueuedServicesWork([this] {
        CLogScope dropping(LOG_SOURCE_VQSV, "CVsmServices::OnDeleteCurrentProjectMsg");
        try {
            DropCurrentProject();
        } catch (...) {
            VSM_LOG(LOG_LEVEL_ERROR, "Dropping the current project failed");
        }
    }));
}

void CVsmServices::SetPauseNotificationsMode() {
    CServicesCall call("CVsmServices::SetPauseNotificationsMode");
    m_pauseNotifications = true;
}

void CVsmServices::EmptyCommandQueue(bool keepOwnWork) {
    std::deque<CVsmServicesCmd*> kept;
    while (!m_commandQueue.empty()) {
        std::unique_ptr<CVsmServicesCmd> command(m_commandQueue.front());
        m_commandQueue.pop_front();
        if (const auto* work = dynamic_cast<CQueuedServicesWork*>(command.get());
            keepOwnWork && work && work->IsLibrarysOwn()) {
            kept.push_back(command.release());
            continue;
        }
        // A downloaded spool nobody will read is not left behind.
        if (auto* data = dynamic_cast<CDataNotificationCmd*>(command.get()))
            std::remove(data->GetSpoolFilename().c_str());
        // The post's own answer ends the post even unread: nothing else will
        // clear the posting state, and its snapshot takes the files with it.
        if (auto* posted = dynamic_cast<CPostCompleteCmd*>(command.get());
            posted && posted->GetSnapshot()) {
            m_posting = false;
            RevertCreatePosted();
            ForgetPostedSpools();
        }
    }
    m_commandQueue = std::move(kept);
}
