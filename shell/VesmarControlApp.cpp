#include "shell/VesmarControlApp.h"

#include "control/ServicesEventsStub.h"
#include "control/VsmControlServices.h"
#include "foundation/Id.h"
#include "foundation/Preferences.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmLog.h"
#include "persistence/IMessenger.h"
#include "persistence/ProcessManager.h"
#include "persistence/Status.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/window/Window.h"
#include "rendering/ProgressHandler.h"
#include "shell/HeadlessMainWindow.h"
#include "shell/HeadlessOutput.h"
#include "shell/HeadlessShell.h"
#include "shell/LogonFile.h"
#include "transport/IServerCommunication.h"
#include "transport/ServerCommunication.h"
#include "transport/ServerEndpoint.h"

#include <QCoreApplication>

#include <cstdlib>

namespace vsm::shell {
namespace {

constexpr char kLogonFileVariable[] = "VESMAR_LOGON_FILE";
constexpr char kHostWindowFlag[] = "umaWnd";
constexpr char kVendorIdFlag[] = "vendorId";
constexpr char kVendorVersionFlag[] = "vendorVersion";

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

CVesmarControlApp::CVesmarControlApp(CCommandLineInfoEx commandLine, HeadlessOutput& output)
    : m_commandLine(std::move(commandLine)), m_output(output) {}

bool CVesmarControlApp::InitInstance() {
    m_dispatcher = std::make_unique<platform::QtDispatcher>();
    platform::setUiDispatcher(m_dispatcher.get());
    if (!CreateServices())
        return false;
    m_mainWindow = std::make_unique<HeadlessMainWindow>(
        m_output, HeadlessMainWindow::Hooks{
                      [] { return static_cast<IVsmControlServices*>(GetControlServices()); },
                      [] { QCoreApplication::quit(); }});
    if (!m_mainWindow->handle()) {
        m_output.Line("error", "the main window cannot be made");
        return false;
    }
    LinkHost();
    SetProductInfo();
    LogOnFromFile();
    return true;
}

// The process-wide services in their fixed order: the command channel's
// messenger, the server communication, the progress handler, the control
// services with their events stub.
bool CVesmarControlApp::CreateServices() {
    if (!IMessenger::CreateMessenger()) {
        m_output.Line("error", "the command channel's window cannot be made");
        return false;
    }
    if (!CreateServerCommunication()) {
        m_output.Line("error", "the server communication cannot be made");
        return false;
    }
    CProgressHandler::GetInstance();
    m_services = std::make_unique<CVsmControlServices>();
    m_shell = std::make_unique<HeadlessShell>(m_output, [] { return GetControlServices(); });
    m_services->SetShell(m_shell.get());
    return true;
}

// A host that started the control application names its messenger window on
// the command line; the channel links to it as a hand-over to a running copy
// would.
void CVesmarControlApp::LinkHost() {
    const std::optional<std::string> host = m_commandLine.Lookup(kHostWindowFlag);
    if (!host)
        return;
    const auto window = static_cast<platform::WindowHandle>(std::atoi(host->c_str()));
    if (window == 0 || !platform::isWindow(window)) {
        m_output.Line("error", "no host window " + *host);
        return;
    }
    IMessenger* messenger = IMessenger::GetMessenger();
    messenger->SetRemoteWnd(window);
    messenger->RegisterLocalWnd();
}

void CVesmarControlApp::SetProductInfo() {
    IServerCommunication* facade = GetServerCommunication();
    const std::optional<std::string> idText = m_commandLine.Lookup(kVendorIdFlag);
    const std::optional<std::string> version = m_commandLine.Lookup(kVendorVersionFlag);
    if (!facade || !idText)
        return;
    CVesmarId id;
    if (!id.FromString(idText->c_str())) {
        m_output.Line("error", "the host's product id " + *idText + " is not an id");
        return;
    }
    facade->SetProductInfo(CId(id), version.value_or(""));
}

void CVesmarControlApp::LogOnFromFile() {
    const char* path = std::getenv(kLogonFileVariable);
    if (!path || !*path) {
        m_output.Line("status", "no logon file named; not logging on");
        return;
    }
    LogonFileResult read = ReadLogonFile(path);
    if (!read.request) {
        m_output.Line("status", read.problem);
        return;
    }
    LogonRequest& request = *read.request;
    m_output.SetUser(AsciiLower(request.user));
    CPreferences* preferences = GetPreferences();
    if (preferences && request.server)
        preferences->SetString(kServerSection, kServerHostKey, *request.server);
    if (preferences && request.port)
        preferences->SetLong(kServerSection, kServerPortKey, *request.port);
    m_services->Logon(request.user, request.password);
}

// The fixed order of the teardown: the main window first, as its close ends
// the loop; then the server communication, the progress handler, the control
// services, the messenger, the process manager and status record, the log.
CVesmarControlApp::~CVesmarControlApp() {
    m_mainWindow.reset();
    // The server communication joins its threads; none of them may wait for
    // an answer of the user-interface loop, which has ended.
    if (m_services)
        m_services->GetEventsStub().BeginClosing();
    DestroyServerCommunication();
    CProgressHandler::DeleteInstance();
    if (m_services)
        m_services->SetShell(nullptr);
    m_services.reset();
    m_shell.reset();
    IMessenger::Delete();
    CProcessManager::Delete();
    CStatus::Delete();
    platform::setUiDispatcher(nullptr);
    m_dispatcher.reset();
    DestroyLog();
}

} // namespace vsm::shell
