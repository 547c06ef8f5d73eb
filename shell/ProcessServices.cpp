/*
 * Fills the table of start and teardown steps with the control application's real singletons. Each
 * entry looks its service up when it is called, so building the table creates nothing and the
 * order is the caller's to keep. The three rendering steps stay empty here; calling an empty
 * std::function throws, so test them first.
 */
#include "shell/ProcessServices.h"

#include "channel/IMessenger.h"
#include "delivery/controller/DeliveryGlueyWin.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/state/DeliveryFileOpener.h"
#include "delivery/state/StateFile.h"
#include "foundation/VsmLog.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "server/ServerCommunication.h"
#include "server/TransferProgressRelay.h"
#include "shell/DeliveryUiRelay.h"

namespace vsm::shell {

ProcessServices ProcessServices::Real() {
    ProcessServices services;
    services.createMessenger = [] { return IMessenger::CreateMessenger() != nullptr; };
    services.createServerCommunication = [] { return CreateServerCommunication() != nullptr; };
    services.createProgressHandler = [] {
        // Called for its effect: the handler exists before the relay that feeds it is installed.
        CProgressHandler::GetInstance();
        CTransferProgressRelay::Install();
    };
    services.createDeliveryController = [] {
        // The pointer is not kept, as the teardown finds the controller through GetInstance again.
        if (!CDeliveryGluey::GetInstance())
            new CDeliveryGlueyWin(DeliveryUiRelay::Instance());
    };
    services.destroyServerCommunication = [] { DestroyServerCommunication(); };
    services.destroyProgressHandler = [] {
        // No transfer may reach the handler that goes, nor make a new one.
        CTransferProgressRelay::Withdraw();
        CProgressHandler::DeleteInstance();
    };
    services.destroyDeliveryController = [] {
        // No worker may still report to the controller it goes with.
        CDeliveryWorkerControl::DeleteInstance();
        // Deleting null does nothing, so this step also works when no controller was made.
        delete CDeliveryGluey::GetInstance();
    };
    services.stateFilePath = [] { return GetStateFilePath(); };
    services.openDeliveryFile = [](const std::string& path) {
        if (CDeliveryGluey* gluey = CDeliveryGluey::GetInstance())
            CDeliveryFileOpener(gluey->ResumeHost()).OpenDeliveryFile(path);
    };
    services.destroyMessenger = [] { IMessenger::Delete(); };
    services.destroyProcessManagerAndStatus = [] {
        CProcessManager::Delete();
        CStatus::Delete();
    };
    services.destroyLog = [] { DestroyLog(); };
    return services;
}

} // namespace vsm::shell
