#pragma once

#include <QString>

#include <string>
#include <string_view>

// Texts that come from outside (the server, another user, a file) as the
// windows show them. They are always set as plain text, so markup shows as
// typed and no link in them can be followed; what is left to take away are
// the characters that act instead of showing: control characters, the bidi
// formatting characters (which reorder the rest of a row), the line and
// paragraph separators (which split it) and the characters that show nothing
// (zero-width spaces, joiners, fillers). Each becomes the replacement mark
// U+FFFD, so a name can neither pose as another nor hide what it holds.
namespace vsm::platform::ui {

// A name on one row: line ends are replaced too.
std::string ShownName(std::string_view text);
// A text over several lines: CR LF and LF stay line ends.
std::string ShownLines(std::string_view text);
// ShownLines with every CR LF as LF, as a plain text box takes it.
QString ShownLinesForBox(std::string_view text);
// The most characters of a name a menu, a title or a button shows.
inline constexpr size_t kMaxShownNameCharacters = 64;
// A name as ShownName shows it, cut to kMaxShownNameCharacters with an
// ellipsis at its end when it is longer, so that a long name neither stretches
// a menu or a title across the screen nor is cut without a sign.
std::string ElidedName(std::string_view text);
// A name as a menu item's or a button's text: shown as ElidedName does, with
// every "&" doubled so that none is taken for a shortcut mark.
QString MenuText(std::string_view name);
// The text with a break opportunity (U+200B) after every 60 characters of a
// run without blanks, so that a box wraps a long word rather than clip it.
std::string WithWordBreaks(std::string_view text);
// The text as running text for a message box: the lines of a paragraph are
// joined with one blank, paragraphs (blank lines between them) stay apart by
// one blank line, and CR LF becomes LF. Texts written with hard line breaks
// then wrap to the box instead of raggedly.
std::string RunningText(std::string_view text);

} // namespace vsm::platform::ui
