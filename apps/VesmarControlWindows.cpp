// libVesmarControlWindows.so: VesmarControl's windowed program, loaded by the
// program only when it shows windows (shell/WindowsModule.h). It holds its own
// copy of the control application, so the program and the module share no
// state: the program makes the termination signals and hands over at once.
#include "platform/Export.h"
#include "shell/ControlProgram.h"
#include "shell/ExitStatus.h"
#include "shell/HeadlessDelivery.h"
#include "shell/HeadlessOutput.h"
#include "shell/ShellFrontEnd.h"
#include "shell/StartUp.h"
#include "shell/WindowsModule.h"
#include "shell/windows/WindowedStart.h"

#include <QApplication>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace {

class WindowedProgram final : public vsm::shell::ControlProgramKind {
public:
    std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }

    // A second windowed start hands its line to the running copy and ends;
    // the first keeps the user's instance lock until it exits.
    std::optional<int> EndBeforeStart(const CCommandLineInfoEx& line,
                                      vsm::shell::HeadlessOutput& output) override {
        m_instance = vsm::shell::ClaimSingleInstance(line);
        using Outcome = vsm::shell::SingleInstance::Outcome;
        if (m_instance.outcome == Outcome::HandedOver) {
            // The hand-over carries a host window or a file to open, never a
            // source to send: the copy only came to the front.
            const std::string source =
                vsm::shell::HeadlessDeliveryOptions::FromCommandLine(line).source;
            if (!source.empty()) {
                output.Line("error", "another copy of the program is running and came to the "
                                     "front, but nothing was sent: send " +
                                         source + " from its Send Delivery page");
                return static_cast<int>(vsm::shell::ExitStatus::StartFailed);
            }
            return 0;
        }
        if (m_instance.outcome == Outcome::Refused) {
            // A copy without windows (a delivery run from a script) opens no
            // file a start hands it, and has no window to show.
            const std::optional<vsm::shell::HandOverBlock> block = vsm::shell::BuildHandOver(line);
            const std::string path = vsm::shell::StripOuterQuotes(line.GetPathName());
            output.Line("error",
                        !block ? std::string("another copy of the program is running without "
                                             "windows, so it has none to show; start again once "
                                             "that copy has ended")
                               : "another copy of the program is running and could not take " +
                                     (block->tag == vsm::shell::VC_COPYDATA_HOST
                                          ? std::string("this start's host")
                                          : path) +
                                     "; start again once that copy has ended");
            return static_cast<int>(vsm::shell::ExitStatus::StartFailed);
        }
        if (m_instance.outcome == Outcome::CopyNotAnswering) {
            // Its window was missing or did not answer in time: starting, ending or stopped.
            output.Line("error", "another copy of the program is running but does not answer");
            return 1;
        }
        return std::nullopt;
    }

    std::unique_ptr<vsm::shell::ShellFrontEnd>
    MakeFrontEnd(vsm::shell::HeadlessOutput& output, const CCommandLineInfoEx& line) override {
        return vsm::shell::MakeWindowedFrontEnd(output, line);
    }

private:
    vsm::shell::SingleInstance m_instance;
};

} // namespace

extern "C" VSM_EXPORT int VesmarControlRunWindowed(int* argc, char** argv,
                                                   vsm::shell::TerminationSignals* termination) {
    // The entry's type is the one the program looks up.
    static_assert(
        std::is_same_v<decltype(&VesmarControlRunWindowed), vsm::shell::WindowsModuleEntry>);
    WindowedProgram kind;
    return vsm::shell::RunControlProgram(*argc, argv, *termination, kind);
}
