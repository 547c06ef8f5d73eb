#include "shell/ProcessServices.h"

#include "foundation/VsmLog.h"
#include "persistence/IMessenger.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "rendering/ProgressHandler.h"
#include "transport/ServerCommunication.h"

namespace vsm::shell {

ProcessServices ProcessServices::Real() {
    ProcessServices services;
    services.createMessenger = [] { return IMessenger::CreateMessenger() != nullptr; };
    services.createServerCommunication = [] { return CreateServerCommunication() != nullptr; };
    services.createProgressHandler = [] { CProgressHandler::GetInstance(); };
    services.destroyServerCommunication = [] { DestroyServerCommunication(); };
    services.destroyProgressHandler = [] { CProgressHandler::DeleteInstance(); };
    services.destroyMessenger = [] { IMessenger::Delete(); };
    services.destroyProcessManagerAndStatus = [] {
        CProcessManager::Delete();
        CStatus::Delete();
    };
    services.destroyLog = [] { DestroyLog(); };
    return services;
}

} // namespace vsm::shell
