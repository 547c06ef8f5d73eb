#include "tools/host/HostScript.h"

#include "apps/VesmarAPI.h"
#include "apps/VesmarHostLoop.h"
#include "tools/host/HostText.h"
#include "tools/script/ScriptLine.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>

namespace {

// The message the library posts to the host's window per pending data
// notification.
constexpr uint32_t kDataNotificationMessage = 0x8100;
// The vendor product id the host identifies itself with.
const CVesmarId kVendorProductId(0x5EED0051, 0x7E57, 0x0000, 0x00000001);

} // namespace

HostScript::HostScript(HostRecord& record) : m_record(record), m_host(record) {
    m_descriptor = VsmGetMessageDescriptor();
    m_window = VsmCreateNotificationWindow("Vesmar stand-in host", &HostScript::WindowProc, this);
    if (m_descriptor < 0 || m_window == 0)
        throw std::runtime_error("the host's loop cannot be set up");
    VsmSetFileChooser(&HostScript::Choose, this);
}

HostScript::~HostScript() {
    VsmSetFileChooser(nullptr, nullptr);
    VsmDestroyNotificationWindow(m_window);
}

int HostScript::Choose(void* context, const char* title, char* path, uint32_t capacity) {
    auto* script = static_cast<HostScript*>(context);
    script->m_record.Line(std::string("chooser ") + vsm::tools::PercentEncode(title));
    if (script->m_chooserCancels || script->m_choice.size() >= capacity)
        return 0;
    std::memcpy(path, script->m_choice.c_str(), script->m_choice.size() + 1);
    return 1;
}

intptr_t HostScript::WindowProc(void* context, uint32_t, uint32_t message, uintptr_t, intptr_t) {
    auto* script = static_cast<HostScript*>(context);
    if (message != kDataNotificationMessage || !GetVsmServices())
        return 0;
    try {
        GetVsmServices()->ProcessNextDataNotification();
    } catch (const CVsmException& failure) {
        script->m_record.Line("throw " + ExceptionText(failure));
    }
    return 0;
}

void HostScript::Create(int versions, const std::string& vendorVersion) {
    IVsmServices* services = nullptr;
    switch (versions) {
    case 1:
        services = CreateVsmServices(kVendorProductId, vendorVersion.c_str(), &m_host, &m_host);
        break;
    case 2:
        services =
            CreateVsmServices(kVendorProductId, vendorVersion.c_str(), &m_host, &m_host, &m_host);
        break;
    case 3:
        services = CreateVsmServices(kVendorProductId, vendorVersion.c_str(), &m_host, &m_host,
                                     &m_host, &m_host);
        break;
    case 4:
        services = CreateVsmServices(kVendorProductId, vendorVersion.c_str(), &m_host, &m_host,
                                     &m_host, &m_host, &m_host);
        break;
    default:
        throw std::invalid_argument("create takes 1 to 4 notification interfaces");
    }
    m_record.Line(services ? "created" : "create failed");
    if (!services)
        return;
    try {
        services->SetNotificationWindow(m_window, kDataNotificationMessage);
    } catch (const CVsmException& failure) {
        m_record.Line("notification-window " + ExceptionText(failure));
    }
}

template <typename Done> bool HostScript::Pump(int milliseconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd entry{m_descriptor, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(left < 50 ? left : 50)) > 0)
            VsmDispatchMessages();
    }
    return true;
}

bool HostScript::Run(const std::vector<std::string>& words) {
    if (words.empty())
        return true;
    const std::string& verb = words[0];
    auto argument = [&words](size_t index) -> const std::string& {
        if (index >= words.size())
            throw std::invalid_argument(words[0] + " needs more arguments");
        return words[index];
    };
    try {
        if (verb == "create") {
            Create(vsm::tools::ParseInt32(argument(1)), words.size() > 2 ? words[2] : "1.0");
        } else if (verb == "data2") {
            SetVsmDataNotification2Handler(argument(1) == "on" ? &m_host : nullptr);
        } else if (verb == "chooser") {
            m_chooserCancels = argument(1) == "cancel";
            m_choice = m_chooserCancels ? std::string() : vsm::tools::PercentDecode(words[1]);
        } else if (verb == "launch") {
            IVsmServices* services = GetVsmServices();
            if (!services)
                throw std::invalid_argument("launch needs the services");
            m_record.Line(services->LaunchVesmarControl() ? "launched" : "not launched");
        } else if (verb == "pause-mode") {
            if (IVsmServices2* services = GetVsmServices2())
                services->SetPauseNotificationsMode();
        } else if (verb == "pump") {
            Pump(vsm::tools::ParseInt32(argument(1)), [] { return false; });
        } else if (verb == "wait") {
            const std::string callback = argument(1);
            const int seen = m_record.Count(callback);
            if (!Pump(vsm::tools::ParseInt32(argument(2)),
                      [&] { return m_record.Count(callback) > seen; }))
                m_record.Line("timeout " + callback);
        } else if (verb == "delete") {
            DeleteVsmServices();
            m_record.Line("deleted");
        } else if (verb == "quit") {
            return false;
        } else {
            throw std::invalid_argument("unknown script command " + verb);
        }
    } catch (const CVsmException& failure) {
        m_record.Line("throw " + ExceptionText(failure));
    }
    return true;
}
