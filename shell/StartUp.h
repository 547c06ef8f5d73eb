#pragma once

#include "shell/CommandLineInfoEx.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decisions of the control application's start that need no window: the
// hand-over to a running copy, the date check, the first activity, and the
// saved window rectangles.
namespace vsm::shell {

// Hand-over tags of the byte block sent to a running copy.
constexpr uint32_t VC_COPYDATA_HOST = 0xDEADBEEF;
constexpr uint32_t VC_COPYDATA_OPEN_FILE = 0xDEADF00D;

// The titles a running copy's windows carry, searched in this order: the
// delivery status window, the send wizard, the Connect dialog, the main frame
// (trailing blanks are part of the titles), and the main window the services
// library closes.
extern const std::vector<std::string> kRunningCopyTitles;

// The word the delivery edition starts with, and the program's own name the
// services library puts first on its launch line.
constexpr char kEditionWord[] = "VesmarDelivery";
constexpr char kProgramWord[] = "VesmarControl";

// The text without one leading and one trailing double quote.
std::string StripOuterQuotes(const std::string& text);

// What a second start hands to the running copy: the tag and the block.
struct HandOverBlock {
    uint32_t tag = 0;
    std::vector<uint8_t> bytes;
};
// Nothing for a line without parameters or without a host window or path
// (the copy only comes to the front); the host's window (big-endian 32 bits)
// when the line names one; else the path without its outer quotes, made
// absolute, NUL-terminated.
std::optional<HandOverBlock> BuildHandOver(const CCommandLineInfoEx& line);

// What a running copy that collaborates tells the user of a delivery ticket a
// second start handed to it: the delivery needs the collaboration ended.
std::string TicketWhileCollaboratingText(const std::string& path);

// The collaboration server refuses clocks outside these years.
bool IsYearAccepted(int year);
extern const char kDateWarning[];

// What the first instance does after its services stand.
enum class FirstActivity {
    Connect,        // show the Connect dialog (or log on from the logon file)
    ResumeDelivery, // open the interrupted delivery's state file
    OpenTicket,     // open the line's path as a delivery ticket
    StorePath,      // keep the path as the download folder and end
    Nothing,        // a modal dialog is up: wait for the user
};
struct FirstActivityChoice {
    FirstActivity activity = FirstActivity::Connect;
    std::string path;
};
// A start without a path, with the edition word, with the program's own name
// or with only flags and their values counts as empty.
FirstActivityChoice ChooseFirstActivity(const CCommandLineInfoEx& line, bool stateFileExists,
                                        const std::string& stateFile, bool modal);

// A window rectangle in screen coordinates.
struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowRect&) const = default;
};
// "3,left,top,right,bottom".
std::string FormatWindowState(const WindowRect& rect);
// Nothing unless the text starts with the number 3 and holds four more.
std::optional<WindowRect> ParseWindowState(const std::string& text);
// Moves the rectangle, keeping its size, so that its bottom (else top) and
// its right (else left) edge lie on the desktop.
WindowRect ClampRectToDesktop(WindowRect rect, const WindowRect& desktop);

} // namespace vsm::shell
