#pragma once

#include "shell/ShellFrontEnd.h"

#include <memory>
#include <string>

// The control application without windows: the headless shell and main
// window, the logon file in place of the Connect dialog, the command line in
// place of the delivery's wizard and pages, and every message as a line of
// the headless output.
namespace vsm::shell {

class HeadlessDeliveryUi;
class HeadlessMainWindow;
class HeadlessOutput;
class HeadlessShell;

class HeadlessFrontEnd final : public ShellFrontEnd {
public:
    HeadlessFrontEnd(HeadlessOutput& output, const CCommandLineInfoEx& commandLine);
    ~HeadlessFrontEnd() override;

    IControlShell& Shell() override;
    IDeliveryUi* DeliveryUi() override;
    bool CreateMainWindow() override;
    bool Connect() override;
    void Tell(const std::string& text, const std::string& caption) override;
    void Report(const std::string& text) override;
    std::string LastReport() const override { return m_lastReport; }
    void DestroyMainWindow() override;

    // SIGUSR1 presses the delivery status window's Pause button, SIGUSR2 its
    // Cancel button; false for any other signal, which closes the program
    // (SIGTERM and SIGINT keep a delivery under way for -autoResume first).
    bool TakeDeliverySignal(int signal) override;
    void OnHostEnded() override;
    bool MayOfferToResume(const std::string& stateFile) override;
    bool MayOpenTicket(const std::string& stateFile) override;

private:
    HeadlessOutput& m_output;
    std::unique_ptr<HeadlessShell> m_shell;
    std::unique_ptr<HeadlessMainWindow> m_mainWindow;
    std::unique_ptr<HeadlessDeliveryUi> m_delivery;
    std::string m_lastReport;
};

} // namespace vsm::shell
