// Starting and closing the control application: the facade's side.
#include "channel/IMessenger.h"
#include "foundation/PersistentFile.h"
#include "foundation/Preferences.h"
#include "foundation/Version.h"
#include "objectmodel/ServicesCall.h"
#include "services/ControlFileChooser.h"
#include "services/VsmServices.h"
#include "services/VsmServicesImp.h"

#include <new>

namespace {

constexpr char kExePathSection[] = "VesmarControl";
constexpr char kExePathKey[] = "ExePath";
constexpr char kChooserTitle[] = "Please browse to the location of Vesmar Control";
constexpr char kLaunchFailedContext[] = "Couldn't launch Vesmar Control.";
// The name the control application is given as its own.
constexpr char kProgramName[] = "VesmarControl";

[[noreturn]] void ThrowLaunchFailed() {
    ThrowVsmError(VSM_E_LAUNCH_FAILED, CVesmarId::NoId(), __LINE__, __FILE__, kLaunchFailedContext);
}

// The control application's executable: the stored one while it is an
// executable file, else the one the user picks, which is stored then. Only an
// absolute path to an executable regular file counts.
std::string ControlExecutable() {
    CPreferences* preferences = GetPreferences();
    const std::string stored =
        preferences ? preferences->GetString(kExePathSection, kExePathKey, "") : std::string();
    if (vsm::platform::isExecutableFile(stored))
        return stored;
    std::string chosen;
    if (!ChooseControlFile(kChooserTitle, chosen) || !vsm::platform::isExecutableFile(chosen))
        ThrowLaunchFailed();
    if (preferences)
        preferences->SetString(kExePathSection, kExePathKey, chosen);
    return chosen;
}

} // namespace

bool CVsmServices::LaunchVesmarControl() {
    CServicesCall call("CVsmServices::LaunchVesmarControl");
    return m_platformPart ? m_platformPart->Launch() : false;
}

void CVsmServices::Initialize(const CVesmarId& vendorProductId, const char* versionText,
                              const char* sdkVersion) {
    CServicesCall call("CVsmServices::Initialize");
    const std::string product = GetModuleProductVersion();
    const std::string version = versionText ? versionText : "";
    const std::string sdk = sdkVersion ? sdkVersion : "";
    VSM_LOG(LOG_LEVEL_ERROR,
            "Initializing VesmarAPI with versions: SDK " << sdk << " - API " << product);
    if (!AreVersionsCompatible(sdk, product)) {
        const std::string context = "3PA " + version + " - SDK " + sdk + " - API " + product;
        ThrowVsmError(VSM_E_INCOMPATIBLE_VERSION, CVesmarId::NoId(), __LINE__, __FILE__,
                      context.c_str());
    }
    // Spools a killed host or control application left in the private
    // temporary folder go before this start makes new ones; a spool a queued
    // command still reads (changes a lost control application downloaded)
    // stays for it.
    CPersistentFile::RemoveTempFilesOfEndedProcesses(SpoolsOfQueuedCommands());
    const std::string executable = ControlExecutable();
    const auto window = static_cast<int32_t>(IMessenger::GetMessenger()->GetLocalWnd());
    const std::vector<std::string> arguments{kProgramName,
                                             "-umaWnd",
                                             std::to_string(window),
                                             "-vendorId",
                                             vendorProductId.ToString(),
                                             "-vendorVersion",
                                             version};
    // A start that fails is reported as the user's cancel would be.
    if (!m_platformPart || !m_platformPart->Start(executable, arguments))
        ThrowLaunchFailed();
    // The host waits for the program to log on, or to say why it did not;
    // a program that registered before this launch (lost, and not yet told
    // of) is no answer to it.
    m_logonAwaited = true;
    m_registrationsAtLaunch = IMessenger::GetMessenger()->PeerRegistrations();
    VSM_LOG(LOG_LEVEL_ERROR, "Conected to Vesmar Client Services with versions: 3PA "
                                 << version << "\r\nSDK " << sdk << "\r\nAPI " << product
                                 << "\r\nVQS ");
    SetProductInfo(vendorProductId, version);
}

void CVsmServices::ForceQuit() {
    CServicesCall call("CVsmServices::ForceQuit");
    if (m_platformPart)
        m_platformPart->CloseControlApplication();
}

void CVsmServices::CreatePlatformPart() {
    m_platformPart = new (std::nothrow) CVsmServicesImp(this);
}

void CVsmServices::CloseControlApplication() {
    ForceQuit();
}

void CVsmServices::DeletePlatformPart() {
    delete m_platformPart;
    m_platformPart = nullptr;
}
