/*
 * Turns a parsed command line, a saved window text and a few plain values into the decisions of a
 * start, without touching a window. BuildHandOver and ChooseFirstActivity both take the line's
 * path through NamedPath and then StripOuterQuotes, so a program word or a bare pair of quotes
 * counts as no path in either. FormatWindowState and ParseWindowState share one version number,
 * and ClampRectToDesktop works on plain rectangles. Nothing is kept between calls, so they may
 * come in any order.
 */
#include "shell/StartUp.h"

#include "foundation/BigEndian.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

namespace vsm::shell {
namespace {

constexpr char kHostWindowFlag[] = "umaWnd";
constexpr char kTicketExtension[] = ".vxn";
constexpr int kFirstAcceptedYear = 2001;
constexpr int kLastAcceptedYear = 2500;
constexpr int32_t kWindowStateVersion = 3;

// The size test must come first: for a shorter text the subtraction would wrap and compare would
// throw.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The path a start names; the edition word and the program's own name are
// none.
std::string NamedPath(const CCommandLineInfoEx& line) {
    const std::string& path = line.GetPathName();
    // The whole path must equal the word, case included; a path that merely contains one of them
    // is kept.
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
    // The second test uses the moved start, so a text of one lone quote loses it once and gives an
    // empty string.
    if (end > begin && text[begin] == '"')
        ++begin;
    if (end > begin && text[end - 1] == '"')
        --end;
    return text.substr(begin, end - begin);
}

std::optional<HandOverBlock> BuildHandOver(const CCommandLineInfoEx& line) {
    // The host window wins: a line that names both a host and a path hands over only the window.
    if (const std::optional<std::string> host = line.Lookup(kHostWindowFlag)) {
        HandOverBlock block{VC_COPYDATA_HOST, std::vector<uint8_t>(4)};
        be::Put32(block.bytes.data(), static_cast<uint32_t>(std::atoi(host->c_str())));
        return block;
    }
    std::string path = StripOuterQuotes(NamedPath(line));
    if (path.empty())
        return std::nullopt;
    // The running copy has a working folder of its own: a relative path goes
    // as this start's folder names it.
    std::error_code error;
    // This overload reports failure through the error code instead of throwing; the path then goes
    // as it was written.
    if (const std::filesystem::path absolute = std::filesystem::absolute(path, error); !error)
        path = absolute.string();
    HandOverBlock block{VC_COPYDATA_OPEN_FILE, std::vector<uint8_t>(path.begin(), path.end())};
    // The terminator counts in the block's size: "/t/a.vxn" makes 9 bytes.
    block.bytes.push_back(0);
    return block;
}

std::string TicketWhileCollaboratingText(const std::string& path) {
    return "The delivery ticket " + path +
           " cannot be opened while you are connected for collaboration.\n\nFinish your work "
           "here, choose Disconnect in the File menu, then open the ticket again.";
}

bool IsYearAccepted(int year) {
    // Both bounds are accepted: 2001 and 2500 pass, 2000 and 2501 do not.
    return year >= kFirstAcceptedYear && year <= kLastAcceptedYear;
}

FirstActivityChoice ChooseFirstActivity(const CCommandLineInfoEx& line, bool stateFileExists,
                                        const std::string& stateFile, bool modal) {
    const std::string path = StripOuterQuotes(NamedPath(line));
    if (path.empty()) {
        // While a modal dialog is up the state file is passed over, and the choice falls to
        // Connect.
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
    // The version leads so that the parser can refuse a text of another layout; a window at 10,20
    // of 640 by 480 gives "3,10,20,650,500".
    return std::to_string(kWindowStateVersion) + "," + std::to_string(rect.left) + "," +
           std::to_string(rect.top) + "," + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom);
}

std::optional<WindowRect> ParseWindowState(const std::string& text) {
    // Each number after the first follows one separator character; a number
    // that does not fit 32 bits makes the text no saved state.
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    int32_t numbers[5] = {};
    for (int i = 0; i < 5; ++i) {
        if (i > 0) {
            if (at == end)
                return std::nullopt;
            // The separator is skipped without a look at which character it is, so
            // "3;10;20;650;500" reads like the text with commas.
            ++at;
        }
        while (at != end && (*at == ' ' || *at == '\t'))
            ++at;
        // from_chars takes a minus sign but neither leading blanks nor a plus sign, so both are
        // skipped by hand.
        if (at != end && *at == '+')
            ++at;
        const std::from_chars_result read = std::from_chars(at, end, numbers[i]);
        if (read.ec != std::errc())
            return std::nullopt;
        // Reading goes on right behind the last digit; whatever follows the fifth number is
        // ignored.
        at = read.ptr;
    }
    if (numbers[0] != kWindowStateVersion)
        return std::nullopt;
    return WindowRect{numbers[1], numbers[2], numbers[3], numbers[4]};
}

WindowRect ClampRectToDesktop(WindowRect rect, const WindowRect& desktop) {
    // Worked out in 64 bits: a saved rectangle may span every 32-bit value.
    const auto shift = [](int32_t& low, int32_t& high, int64_t by) {
        const auto keep = [](int64_t value) {
            return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
        };
        // The 64-bit offset widens the sum, and keep limits it before the cast, which would
        // otherwise wrap to the far side.
        low = keep(low + by);
        high = keep(high + by);
    };
    // At most one vertical move runs, the bottom edge being tested first. With a desktop bottom of
    // 1080, a window from 900 to 1200 moves by -120 to 780 and 1080.
    if (rect.bottom > desktop.bottom)
        shift(rect.top, rect.bottom, int64_t{desktop.bottom} - rect.bottom);
    else if (rect.top < desktop.top)
        shift(rect.top, rect.bottom, int64_t{desktop.top} - rect.top);
    if (rect.right > desktop.right)
        shift(rect.left, rect.right, int64_t{desktop.right} - rect.right);
    else if (rect.left < desktop.left)
        shift(rect.left, rect.right, int64_t{desktop.left} - rect.left);
    return rect;
}

} // namespace vsm::shell
