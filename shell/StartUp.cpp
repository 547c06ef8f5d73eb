#include "shell/StartUp.h"

#include "foundation/BigEndian.h"

#include <cstdio>
#include <cstdlib>

namespace vsm::shell {
namespace {

constexpr char kHostWindowFlag[] = "umaWnd";
constexpr char kTicketExtension[] = ".vxn";
constexpr int kFirstAcceptedYear = 2001;
constexpr int kLastAcceptedYear = 2500;
constexpr int32_t kWindowStateVersion = 3;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path a start names; the edition word and the program's own name are
// none.
std::string NamedPath(const CCommandLineInfoEx& line) {
    const std::string& path = line.GetPathName();
    if (path == kEditionWord || path == kProgramWord)
        return {};
    return path;
}

} // namespace

const std::vector<std::string> kRunningCopyTitles = {"Delivery Status", "Send Wizard Page 1",
                                                     "Connect to Vesmar Network ",
                                                     "VesmarDelivery  ", kProgramWord};

const char kDateWarning[] =
    "Vesmar Network's server requires that your date be set properly before Vesmar Powering.  "
    "Please set your date with the Date/Time Control Panel before attempting to Vesmar Power.";

std::string StripOuterQuotes(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    if (end > begin && text[begin] == '"')
        ++begin;
    if (end > begin && text[end - 1] == '"')
        --end;
    return text.substr(begin, end - begin);
}

std::optional<HandOverBlock> BuildHandOver(const CCommandLineInfoEx& line) {
    if (const std::optional<std::string> host = line.Lookup(kHostWindowFlag)) {
        HandOverBlock block{VC_COPYDATA_HOST, std::vector<uint8_t>(4)};
        be::Put32(block.bytes.data(), static_cast<uint32_t>(std::atoi(host->c_str())));
        return block;
    }
    const std::string path = StripOuterQuotes(NamedPath(line));
    if (path.empty())
        return std::nullopt;
    HandOverBlock block{VC_COPYDATA_OPEN_FILE, std::vector<uint8_t>(path.begin(), path.end())};
    block.bytes.push_back(0);
    return block;
}

bool IsYearAccepted(int year) {
    return year >= kFirstAcceptedYear && year <= kLastAcceptedYear;
}

FirstActivityChoice ChooseFirstActivity(const CCommandLineInfoEx& line, bool stateFileExists,
                                        const std::string& stateFile, bool modal) {
    const std::string path = StripOuterQuotes(NamedPath(line));
    if (path.empty()) {
        if (stateFileExists && !modal)
            return {FirstActivity::ResumeDelivery, stateFile};
        return {FirstActivity::Connect, {}};
    }
    // Only the lower-case extension marks a ticket.
    if (EndsWith(path, kTicketExtension))
        return {modal ? FirstActivity::Nothing : FirstActivity::OpenTicket, path};
    return {FirstActivity::StorePath, path};
}

std::string FormatWindowState(const WindowRect& rect) {
    return std::to_string(kWindowStateVersion) + "," + std::to_string(rect.left) + "," +
           std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

std::optional<WindowRect> ParseWindowState(const std::string& text) {
    int32_t version = 0;
    WindowRect rect;
    // Each number after the first follows one separator character.
    if (std::sscanf(text.c_str(), "%d%*c%d%*c%d%*c%d%*c%d", &version, &rect.left, &rect.top,
                    &rect.right, &rect.bottom) != 5 ||
        version != kWindowStateVersion)
        return std::nullopt;
    return rect;
}

WindowRect ClampRectToDesktop(WindowRect rect, const WindowRect& desktop) {
    const auto shift = [](int32_t& low, int32_t& high, int32_t by) {
        low += by;
        high += by;
    };
    if (rect.bottom > desktop.bottom)
        shift(rect.top, rect.bottom, desktop.bottom - rect.bottom);
    else if (rect.top < desktop.top)
        shift(rect.top, rect.bottom, desktop.top - rect.top);
    if (rect.right > desktop.right)
        shift(rect.left, rect.right, desktop.right - rect.right);
    else if (rect.left < desktop.left)
        shift(rect.left, rect.right, desktop.left - rect.left);
    return rect;
}

} // namespace vsm::shell
