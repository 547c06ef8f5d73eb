#include "shell/VesmarControlApp.h"

#include "channel/IMessenger.h"
#include "channel/LoggedOffBlock.h"
#include "control/ServicesEventsStub.h"
#include "control/VsmControlServices.h"
#include "foundation/Id.h"
#include "foundation/VesmarId.h"
#include "persistence/Status.h"
#include "platform/qt/QtDispatcher.h"
#include "platform/window/Window.h"
#include "shell/DeliveryUiRelay.h"
#include "shell/ExitStatus.h"
#include "shell/HostLink.h"
#include "shell/HostProcessWatch.h"
#include "shell/ShellFrontEnd.h"
#include "shell/StartUp.h"
#include "transport/IServerCommunication.h"

#include <QCoreApplication>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace vsm::shell {
namespace {

constexpr char kHostWindowFlag[] = "umaWnd";
constexpr char kVendorIdFlag[] = "vendorId";
constexpr char kVendorVersionFlag[] = "vendorVersion";

int CurrentLocalYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

void Call(const std::function<void()>& step) {
    if (step)
        step();
}

} // namespace

CVesmarControlApp::CVesmarControlApp(CCommandLineInfoEx commandLine, FrontEndMaker makeFrontEnd,
                                     ProcessServices services, std::function<int()> localYear)
    : m_commandLine(std::move(commandLine)), m_makeFrontEnd(std::move(makeFrontEnd)),
      m_processServices(std::move(services)),
      m_localYear(localYear ? std::move(localYear) : CurrentLocalYear) {}

bool CVesmarControlApp::InitInstance() {
    m_dispatcher = std::make_unique<platform::QtDispatcher>();
    platform::setUiDispatcher(m_dispatcher.get());
    if (!CreateServices())
        return false;
    if (!m_frontEnd->CreateMainWindow()) {
        // What stopped the main window, when the front end said it.
        const std::string problem = m_frontEnd->LastReport();
        m_frontEnd->Report("the main window cannot be made");
        TellHostTheStartFailed(problem.empty() ? "the main window cannot be made" : problem);
        return false;
    }
    if (!IsYearAccepted(m_localYear())) {
        m_frontEnd->Tell(kDateWarning, "Warning");
        TellHostTheStartFailed(kDateWarning);
        return false;
    }
    LinkHost();
    SetProductInfo();
    const std::string before = m_frontEnd->LastReport();
    if (RunFirstActivity())
        return true;
    // A logon the start could not begin (a user who closes the Connect
    // dialog says nothing, and the host hears the program close).
    if (const std::string problem = m_frontEnd->LastReport(); problem != before)
        TellHostTheStartFailed(problem);
    return false;
}

void CVesmarControlApp::TellHostTheStartFailed(const std::string& problem) {
    const std::optional<std::string> host = m_commandLine.Lookup(kHostWindowFlag);
    IMessenger* messenger = IMessenger::GetMessenger();
    if (!host || !messenger || problem.empty())
        return;
    // Linked for the word alone, as a start that runs would be; the program
    // then ends, which the host's library hears as well.
    const auto window = static_cast<platform::WindowHandle>(std::atoi(host->c_str()));
    if (messenger->GetRemoteWnd() != window && !LinkToHost(window))
        return;
    CLoggedOffBlock("Vesmar Control could not start: " + problem).Send();
}

// The process-wide services in their fixed order: the command channel's
// messenger, the server communication, the rendering services, the progress
// handler with the rendering's progress callbacks, the delivery controller,
// and the control services with their events stub.
bool CVesmarControlApp::CreateServices() {
    const ProcessServices& steps = m_processServices;
    const auto fail = [this](const char* what) {
        m_frontEnd = m_makeFrontEnd();
        m_frontEnd->Report(std::string(what) + " cannot be made");
        TellHostTheStartFailed(std::string(what) + " cannot be made");
        return false;
    };
    if (steps.createMessenger && !steps.createMessenger())
        return fail("the command channel's window");
    if (steps.createServerCommunication && !steps.createServerCommunication())
        return fail("the server communication");
    if (steps.createRenderingServices && !steps.createRenderingServices())
        return fail("the rendering services");
    Call(steps.createProgressHandler);
    Call(steps.setRenderingProgressCallbacks);
    Call(steps.createDeliveryController);
    m_services = std::make_unique<CVsmControlServices>();
    m_frontEnd = m_makeFrontEnd();
    m_services->SetShell(&m_frontEnd->Shell());
    DeliveryUiRelay::Instance().SetTarget(m_frontEnd->DeliveryUi());
    return true;
}

// A host that started the control application names its messenger window on
// the command line; the channel links to it as a hand-over to a running copy
// would. The control application ends with the process of the host it
// belongs to: the last one linked, by the start or by a hand-over.
void CVesmarControlApp::LinkHost() {
    SetHostLinkedListener([this](platform::WindowHandle host) { WatchHost(host); });
    const std::optional<std::string> host = m_commandLine.Lookup(kHostWindowFlag);
    if (!host)
        return;
    const auto window = static_cast<platform::WindowHandle>(std::atoi(host->c_str()));
    if (LinkToHost(window))
        return;
    m_frontEnd->Report("no host window " + *host);
    // A host killed before the link still started this program: it ends
    // with that host as with one that ends later.
    if (window != 0)
        WatchHost(window);
}

void CVesmarControlApp::WatchHost(platform::WindowHandle host) {
    m_hostWatch = std::make_unique<HostProcessWatch>(host, [this] {
        m_frontEnd->Report(std::string(kHostEndedName) + "; closing");
        // A delivery under way is kept, then the program closes as the user
        // would, logging off first.
        m_frontEnd->OnHostEnded();
        if (!platform::postMessage(platform::mainWindow(), platform::WM_CLOSE, 0, 0))
            QCoreApplication::exit(0);
    });
    if (!m_hostWatch->watching())
        m_frontEnd->Report("the host's process cannot be watched; closing it leaves this running");
}

void CVesmarControlApp::SetProductInfo() {
    IServerCommunication* facade = GetServerCommunication();
    const std::optional<std::string> idText = m_commandLine.Lookup(kVendorIdFlag);
    const std::optional<std::string> version = m_commandLine.Lookup(kVendorVersionFlag);
    if (!facade || !idText)
        return;
    CVesmarId id;
    if (!id.FromString(idText->c_str())) {
        m_frontEnd->Report("the host's product id " + *idText + " is not an id");
        return;
    }
    facade->SetProductInfo(CId(id), version.value_or(""));
}

bool CVesmarControlApp::RunFirstActivity() {
    const std::string stateFile =
        m_processServices.stateFilePath ? m_processServices.stateFilePath() : std::string();
    std::error_code error;
    const bool stateFileExists = !stateFile.empty() && std::filesystem::exists(stateFile, error);
    CStatus* status = CStatus::GetStatus();
    const bool modal = status && status->IsModal();
    const FirstActivityChoice choice =
        ChooseFirstActivity(m_commandLine, stateFileExists, stateFile, modal);
    switch (choice.activity) {
    case FirstActivity::Connect:
        return m_frontEnd->Connect();
    case FirstActivity::ResumeDelivery:
    case FirstActivity::OpenTicket:
        if (choice.activity == FirstActivity::ResumeDelivery &&
            !m_frontEnd->MayOfferToResume(choice.path))
            return false;
        if (choice.activity == FirstActivity::OpenTicket && stateFileExists &&
            !m_frontEnd->MayOpenTicket(stateFile))
            return false;
        if (!m_frontEnd->MayLogOnWithoutDialog())
            return false;
        if (m_processServices.openDeliveryFile)
            m_processServices.openDeliveryFile(choice.path);
        return true;
    case FirstActivity::Nothing:
        return true;
    case FirstActivity::StorePath:
        if (status)
            status->SetDownloadFolder(choice.path);
        // What the line names cannot be used: neither a ticket's name nor
        // a program word.
        m_frontEnd->Report("a path alone starts nothing: " + choice.path +
                           " is not a delivery ticket (a ticket's name ends in \".vxn\")");
        RecordExitFailure(ExitStatus::UnusableInput);
        return false;
    }
    return false;
}

// The fixed order of the teardown: the main window first, as its close ends
// the loop; then the server communication, the rendering services, the
// progress handler, the control services, the delivery controller, the
// messenger, the process manager and status record, the log.
CVesmarControlApp::~CVesmarControlApp() {
    SetHostLinkedListener(nullptr);
    m_hostWatch.reset();
    if (m_frontEnd)
        m_frontEnd->DestroyMainWindow();
    // The server communication joins its threads; none of them may wait for
    // an answer of the user-interface loop, which has ended.
    if (m_services)
        m_services->GetEventsStub().BeginClosing();
    const ProcessServices& steps = m_processServices;
    Call(steps.destroyServerCommunication);
    Call(steps.destroyRenderingServices);
    Call(steps.destroyProgressHandler);
    if (m_services)
        m_services->SetShell(nullptr);
    m_services.reset();
    Call(steps.destroyDeliveryController);
    DeliveryUiRelay::Instance().SetTarget(nullptr);
    m_frontEnd.reset();
    Call(steps.destroyMessenger);
    Call(steps.destroyProcessManagerAndStatus);
    platform::setUiDispatcher(nullptr);
    m_dispatcher.reset();
    Call(steps.destroyLog);
}

} // namespace vsm::shell
