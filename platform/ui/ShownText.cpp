/*
 * Turns outside text into what a window may show, in separate passes over UTF-8 bytes. Shown does
 * the replacing for names and for lines; eliding and menu texts build on its result. RunningText
 * and WithWordBreaks only lay text out and replace nothing. For a message box the order is
 * RunningText, ShownLines, WithWordBreaks: the break inserted last is itself a zero-width space,
 * which an earlier place would expose to replacement.
 */
#include "platform/ui/ShownText.h"

#include "platform/ActingCharacters.h"

namespace vsm::platform::ui {
namespace {

std::string Shown(std::string_view text, bool keepLineEnds) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The pair is tested before a single LF, so a CR is kept only directly before its LF; a
        // lone CR goes on to the test for acting characters.
        if (keepLineEnds && text.substr(i, 2) == "\r\n") {
            shown += "\r\n";
            i += 2;
        } else if (keepLineEnds && text[i] == '\n') {
            shown += '\n';
            ++i;
        } else if (const size_t length = ActingCharacterLength(text, i)) {
            shown += kActingCharacterMark;
            i += length;
        } else {
            shown += text[i++];
        }
    }
    return shown;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsBlank(line.front()))
        line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.back()))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::string ShownName(std::string_view text) {
    return Shown(text, false);
}

std::string ShownLines(std::string_view text) {
    return Shown(text, true);
}

QString ShownLinesForBox(std::string_view text) {
    return QString::fromStdString(ShownLines(text)).replace("\r\n", "\n");
}

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";
constexpr char kWordBreak[] = "\xE2\x80\x8B";
constexpr size_t kLongestUnbrokenRun = 60;

// A UTF-8 sequence's continuation bytes do not start a character.
bool StartsCharacter(char c) {
    // Continuation bytes have the form 10xxxxxx, so masking the top two bits leaves 0x80 for them
    // alone.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

} // namespace

std::string ElidedName(std::string_view text) {
    std::string shown = ShownName(text);
    size_t characters = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!StartsCharacter(shown[i]))
            continue;
        // A name of 64 characters stays whole; one of 65 keeps its first 63 and the ellipsis,
        // again 64. The cut falls at a character's first byte, so no UTF-8 sequence is split.
        if (++characters == kMaxShownNameCharacters) {
            // The last character that fits gives way to the ellipsis unless
            // it is the name's last.
            size_t next = i + 1;
            while (next < shown.size() && !StartsCharacter(shown[next]))
                ++next;
            if (next < shown.size()) {
                shown.resize(i);
                shown += kEllipsis;
            }
            break;
        }
    }
    return shown;
}

QString MenuText(std::string_view name) {
    // Doubling comes after eliding, so the added "&" neither counts towards the limit nor is cut
    // off from its partner.
    return QString::fromStdString(ElidedName(name)).replace('&', "&&");
}

std::string WithWordBreaks(std::string_view text) {
    std::string broken;
    broken.reserve(text.size());
    size_t run = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // After 60 characters the run stands at 60, so the 61st gets the break before it and
            // counts as the first of the next run. Continuation bytes are not counted.
            run = 0;
        } else if (StartsCharacter(c) && run++ == kLongestUnbrokenRun) {
            broken += kWordBreak;
            run = 1;
        }
        broken += c;
    }
    return broken;
}

namespace {

// "- item", "* item", "• item", "1. item", "2) item": a list a server message
// lays out line by line stays one item a line.
bool StartsListItem(std::string_view words) {
    for (std::string_view mark : {"- ", "* ", "\u2022 "})
        if (words.substr(0, mark.size()) == mark)
            return true;
    size_t digits = 0;
    // At most three digits count as a number: "12. item" matches, while "2024. item" stops at the
    // 4 and does not.
    while (digits < words.size() && digits < 3 && words[digits] >= '0' && words[digits] <= '9')
        ++digits;
    return digits > 0 && words.size() > digits + 1 &&
           (words[digits] == '.' || words[digits] == ')') && words[digits + 1] == ' ';
}

} // namespace

std::string RunningText(std::string_view text) {
    std::string running;
    // Whether a paragraph is open, and whether a blank line came after it.
    bool inParagraph = false;
    bool paragraphEnded = false;
    // With <= a text ending in LF yields one more, empty line, which adds nothing: separators are
    // written only once further words follow.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        start = end + 1;
        const std::string_view words = Trimmed(line);
        if (words.empty()) {
            // Blank lines before the first paragraph are dropped, and several in a row count as
            // one.
            paragraphEnded = inParagraph;
            continue;
        }
        // "a", "b", "- c", a blank line and "d" become "a b", "- c", a blank line and "d". After a
        // blank line the paragraph gap already separates the item.
        const bool listItem = inParagraph && !paragraphEnded && StartsListItem(words);
        if (paragraphEnded)
            running += "\n\n";
        else if (listItem)
            running += '\n';
        else if (inParagraph)
            running += ' ';
        // A paragraph's first line keeps its indent; the rest join at one blank.
        if (inParagraph && !paragraphEnded && !listItem)
            running += words;
        else
            running += line.substr(0, line.find_last_not_of(" \t") + 1);
        inParagraph = true;
        paragraphEnded = false;
    }
    return running;
}

} // namespace vsm::platform::ui
