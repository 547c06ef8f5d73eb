#include "tools/host/HostScript.h"

#include "apps/VesmarAPI.h"
#include "apps/VesmarHostLoop.h"
#include "foundation/Memory.h"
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

// The invalid_argument thrown here is not a CVsmException, so Run does not turn it into a line; it
// passes on to Run's caller.
IVsmServices3& Services3() {
    IVsmServices3* services = GetVsmServices3();
    if (!services)
        throw std::invalid_argument("the command needs the services");
    return *services;
}

} // namespace

HostScript::HostScript(HostRecord& record) : m_record(record), m_host(record), m_objects(record) {
    m_descriptor = VsmGetMessageDescriptor();
    m_window = VsmCreateNotificationWindow("Vesmar stand-in host", &HostScript::WindowProc, this);
    if (m_descriptor < 0 || m_window == 0)
        throw std::runtime_error("the host's loop cannot be set up");
    // The chooser and the window both hold this object's address as their context, so the
    // destructor has to undo both registrations.
    VsmSetFileChooser(&HostScript::Choose, this);
    m_host.SetHook([this](const std::string& callback, const CVesmarId& objectId) {
        RunHook(callback, objectId);
    });
    AddCommands();
    m_objects.AddCommands(m_commands);
}

HostScript::~HostScript() {
    m_objects.Clear();
    VsmSetFileChooser(nullptr, nullptr);
    VsmDestroyNotificationWindow(m_window);
}

// Answers the library's file chooser with the path set by the chooser command. It returns 0 for a
// cancel and also for a path that does not fit with its terminating null: a capacity of 10 takes
// at most 9 characters.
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
    // A message can still be dispatched after the services were deleted; it is then dropped
    // without a line.
    if (message == kDataNotificationMessage && GetVsmServices())
        script->Pull("pulled");
    return 0;
}

// Processes one data notification and records the returned number after the given word, which
// tells a plain pull from one made inside a callback. Both kinds of exception end here as a line,
// "throw" for the library's and "threw" for others, so neither travels on through WindowProc or a
// hook.
void HostScript::Pull(const std::string& word) {
    try {
        const int32_t pending = RequireServices().ProcessNextDataNotification();
        m_record.Line(word + " " + std::to_string(pending));
    } catch (const CVsmException& failure) {
        m_record.Line(word + " throw " + ExceptionText(failure));
    } catch (const std::exception& failure) {
        // A hook's own exception came back through the library.
        m_record.Line(word + " threw " + vsm::tools::PercentEncode(failure.what()));
    }
}

// Runs inside a callback, so what it does happens while the library is still in the call that led
// here. A callback without a hook, or with an unknown action, is left alone.
void HostScript::RunHook(const std::string& callback, const CVesmarId& objectId) {
    const auto found = m_hooks.find(callback);
    if (found == m_hooks.end())
        return;
    // This leaves through the callback into the library; if a Pull started the call and the
    // exception comes back out, Pull records it.
    if (found->second == "throw")
        throw std::runtime_error("the host's " + callback + " failed");
    if (found->second == "delete") {
        // A host shutting down from inside its callback.
        m_objects.Clear();
        DeleteVsmServices();
        m_record.Line("deleted in " + callback);
    } else if (found->second == "reenter")
        Pull("reenter");
    else if (found->second == "read")
        m_objects.Read(objectId);
}

// Picks the CreateVsmServices overload by the number of notification interfaces. The one m_host
// object fills each of them: version 1 passes it twice, version 4 five times. The returned pointer
// is only tested for null, since later commands ask the library for the services again.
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
}

// Dispatches messages until done() holds or the time is up. The condition is tested before the
// clock, so one that already holds gives true even with 0 milliseconds.
template <typename Done> bool HostScript::Pump(int milliseconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return false;
        pollfd entry{m_descriptor, POLLIN, 0};
        // Waiting in slices of at most 50 ms gets done() tested again even when no message
        // arrives: a quiet 120 ms is polled as about 50, 50 and 20. A failed poll counts as a
        // quiet slice and the loop goes on.
        if (::poll(&entry, 1, static_cast<int>(left < 50 ? left : 50)) > 0)
            VsmDispatchMessages();
    }
    return true;
}

void HostScript::AddCommands() {
    using vsm::tools::ParseInt32;
    // Wraps an action so that "done" and the command's name are written only after it returns; an
    // exception skips that line. The action is captured by copy because the handler stays in the
    // table after AddCommands has returned.
    auto call = [this](auto action) {
        return [this, action](const HostWords& words) {
            action(words);
            m_record.Line("done " + words[0]);
        };
    };
    // The number in each table entry is the least count of arguments, so optional ones, like the
    // version text here, are checked by the handler itself.
    m_commands["create"] = {1, [this](const HostWords& words) {
                                Create(ParseInt32(words[1]), words.size() > 2 ? words[2] : "1.0");
                            }};
    // Any word other than "on" removes the handler.
    m_commands["data2"] = {1, [this](const HostWords& words) {
                               SetVsmDataNotification2Handler(words[1] == "on" ? &m_host : nullptr);
                           }};
    // From here on the posted messages reach WindowProc, which pulls without a pull command.
    m_commands["notify-window"] = {0, call([this](const HostWords&) {
                                       RequireServices().SetNotificationWindow(
                                           m_window, kDataNotificationMessage);
                                   })};
    m_commands["pull"] = {0, [this](const HostWords&) { Pull("pulled"); }};
    m_commands["pending"] = {
        0, [this](const HostWords&) {
            m_record.Line("pending " +
                          std::to_string(RequireServices().GetNumberOfDataNotifications()));
        }};
    // A later hook for the same callback replaces the earlier one. The action is not checked here,
    // so a word RunHook does not know, such as "none", switches the hook off.
    m_commands["hook"] = {2, [this](const HostWords& words) { m_hooks[words[1]] = words[2]; }};
    // The word is compared with "cancel" before it is decoded, so a path of exactly that spelling
    // is taken as a cancel.
    m_commands["chooser"] = {1, [this](const HostWords& words) {
                                 m_chooserCancels = words[1] == "cancel";
                                 m_choice = m_chooserCancels ? std::string()
                                                             : vsm::tools::PercentDecode(words[1]);
                             }};
    m_commands["launch"] = {
        0, [this](const HostWords&) {
            m_record.Line(RequireServices().LaunchVesmarControl() ? "launched" : "not launched");
        }};
    m_commands["pause-mode"] = {0, [](const HostWords&) {
                                    if (IVsmServices2* services = GetVsmServices2())
                                        services->SetPauseNotificationsMode();
                                }};
    m_commands["enable-post-receive"] = {
        0, call([](const HostWords&) { RequireServices().EnablePostReceive(); })};
    m_commands["disable-post-receive"] = {
        0, call([](const HostWords&) { RequireServices().DisablePostReceive(); })};
    m_commands["post"] = {0, call([](const HostWords&) { RequireServices().Post(); })};
    m_commands["cancel-post"] = {0, call([](const HostWords&) { RequireServices().CancelPost(); })};
    m_commands["pause"] = {
        1, call([](const HostWords& words) { RequireServices().Pause(words[1] == "on"); })};
    // With no argument the plain reload is used; a file needs the third services interface.
    m_commands["reload"] = {0, call([](const HostWords& words) {
                                if (words.size() < 2) {
                                    RequireServices().ReloadProject();
                                    return;
                                }
                                // Stays NoId when the script names only a file. A second word that
                                // does not parse is refused before the reload is requested.
                                CVesmarId project = CVesmarId::NoId();
                                if (words.size() > 2 && !project.FromString(words[2].c_str()))
                                    throw std::invalid_argument("not an identifier: " + words[2]);
                                Services3().ReloadProject(
                                    CVsmFileLocator(vsm::tools::PercentDecode(words[1]).c_str()),
                                    project);
                            })};
    m_commands["create-session"] = {
        3, call([](const HostWords& words) {
            IYoMamasServices* services = GetYoMamasServices();
            if (!services)
                throw std::invalid_argument("create-session needs the services");
            services->SendYoMamasRequest(vsm::tools::PercentDecode(words[1]).c_str(), 0,
                                         ParseInt32(words[2]), ParseInt32(words[3]));
        })};
    m_commands["load-session"] = {1, call([](const HostWords& words) {
                                      IVsmServices4* services = GetVsmServices4();
                                      if (!services)
                                          throw std::invalid_argument(
                                              "load-session needs the services");
                                      services->LoadSession(ParseInt32(words[1]));
                                  })};
    m_commands["state"] = {
        0, [this](const HostWords&) {
            IVsmServices& services = RequireServices();
            IVsmServices4* services4 = GetVsmServices4();
            // No services and no current session both end as "session=0" in the line.
            IVsmSessionInfo* session = services4 ? services4->GetCurrentSessionInfo() : nullptr;
            m_record.Line(std::string("state logged-on=") + (services.IsLoggedOn() ? "1" : "0") +
                          " in-studio=" + (services.InStudio() ? "1" : "0") +
                          " posting=" + (services.IsPosting() ? "1" : "0") +
                          " studio-project=" + services.GetStudioProjectId().ToString() +
                          " local-project=" + services.GetLocalProjectId().ToString() +
                          " session=" + std::to_string(session ? session->GetSessionId() : 0));
        }};
    m_commands["permissions"] = {0, [this](const HostWords&) {
                                     m_record.Line(
                                         "permissions " +
                                         std::to_string(RequireServices().GetStudioPermissions()));
                                 }};
    m_commands["last-error"] = {
        0, [this](const HostWords&) {
            IVsmServices5* services = GetVsmServices5();
            char* text = services ? services->GetLastErrorTextCopy() : nullptr;
            const CVsmAllocHolder holder(text);
            // A null text is written as an empty word, whether the interface is absent or the call
            // returned null.
            m_record.Line("last-error " + vsm::tools::PercentEncode(text ? text : ""));
        }};
    // The condition is never true, so this dispatches messages for the full time, and the false
    // result is ignored.
    m_commands["pump"] = {
        1, [this](const HostWords& words) { Pump(ParseInt32(words[1]), [] { return false; }); }};
    m_commands["wait"] = {
        2, [this](const HostWords& words) {
            const std::string& callback = words[1];
            // The mark is the count when the last command other than wait began. If it was 2 and
            // the command itself brought the callback, the count is 3 and wait returns at once. A
            // second wait for the same word uses the same mark, so it does not ask for a further
            // callback.
            const auto before = m_countsAtCommand.find(callback);
            const int seen = before == m_countsAtCommand.end() ? 0 : before->second;
            if (!Pump(ParseInt32(words[2]), [&] { return m_record.Count(callback) > seen; })) {
                m_record.Line("timeout " + callback);
                return;
            }
            // Measured from the start of that earlier command, not of the wait, so the command's
            // own running time is included.
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - m_commandStarted);
            m_record.Line("waited " + callback + " " + std::to_string(took.count()));
        }};
    m_commands["delete"] = {0, [this](const HostWords&) {
                                // The handles belong to the services' objects, so they go first.
                                m_objects.Clear();
                                DeleteVsmServices();
                                m_record.Line("deleted");
                            }};
    m_commands["echo"] = {1, [this](const HostWords& words) { m_record.Line("echo " + words[1]); }};
    m_commands["quit"] = {0, [this](const HostWords&) { m_quit = true; }};
}

// Returns false once quit has run, and true otherwise, also for an empty line. A CVsmException
// becomes a "throw" line and the script can go on; other exceptions reach the caller.
bool HostScript::Run(const std::vector<std::string>& words) {
    if (words.empty())
        return true;
    const auto command = m_commands.find(words[0]);
    if (command == m_commands.end())
        throw std::invalid_argument("unknown script command " + words[0]);
    // The words include the command's own name, hence the 1: hook needs 2 arguments and so 3
    // words. Surplus words are let through.
    if (words.size() < command->second.arguments + 1)
        throw std::invalid_argument(words[0] + " needs more arguments");
    // Taken before the command runs, so callbacks arriving during it count for a following wait. A
    // wait must not move the mark, or it would miss those callbacks. Any other command does move
    // it: after a pump, callbacks delivered during that pump still count, but those from before it
    // no longer do.
    if (words[0] != "wait") {
        m_commandStarted = std::chrono::steady_clock::now();
        m_countsAtCommand = m_record.Counts();
    }
    try {
        command->second.run(words);
    } catch (const CVsmException& failure) {
        m_record.Line("throw " + ExceptionText(failure));
    }
    return !m_quit;
}
