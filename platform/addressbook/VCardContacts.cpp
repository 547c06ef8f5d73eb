/*
 * Turns a vCard file into a list of name and address pairs. readContactsFile checks the file and
 * loads it up to a size limit, then parseVCards walks the text: LineReader joins folded lines,
 * splitProperty cuts each into name and value, and the loop gathers one card between BEGIN and
 * END. Unreadable files and exceeded file or contact limits are reported in the result's error
 * field. The string views point into the text or the current line, so they must not outlive it.
 */
#include "platform/addressbook/VCardContacts.h"

#include "platform/UserFolders.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vsm::platform::addressbook {
namespace {

// Sizes are compared first because std::equal reads as many characters from b as a has. The casts
// keep tolower defined for bytes above 127.
bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Text values escape "\\", "\,", "\;" and "\n".
std::string unescapeText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        // Stepping past the escaped character keeps it from starting another escape: two
        // backslashes and an n give one backslash and an n, not a blank.
        const char next = value[++i];
        out += (next == 'n' || next == 'N') ? ' ' : next;
    }
    return out;
}

std::string trimmed(std::string_view value) {
    const auto first = value.find_first_not_of(" \t");
    // Without this check a blank value would pass npos to substr, which throws.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = value.find_last_not_of(" \t");
    return std::string(value.substr(first, last - first + 1));
}

// Splits the text into logical lines: line ends removed, folded lines joined.
// Returns false when a logical line grows past the limit.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // Returns false only at the end of the text. An oversized line still returns true, with
    // tooLong set and its folds consumed, so the next call starts at a fresh logical line.
    bool Next(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        if (pos_ >= text_.size()) {
            return false;
        }
        while (true) {
            const auto end = text_.find('\n', pos_);
            std::string_view physical =
                text_.substr(pos_, end == std::string_view::npos ? text_.npos : end - pos_);
            pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            if (!physical.empty() && physical.back() == '\r') {
                physical.remove_suffix(1);
            }
            if (line.size() + physical.size() > kMaxContactLineBytes) {
                tooLong = true;
            } else {
                line += physical;
            }
            // A following line that starts with a blank continues this one.
            if (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
                // Only one blank belongs to the fold: "FN:Nor" followed by " th desk" joins to
                // "FN:North desk".
                ++pos_;
                continue;
            }
            return true;
        }
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

struct Property {
    std::string_view name;
    std::string_view value;
};

// "group.NAME;PARAM=x:value": the name without group and parameters.
bool splitProperty(std::string_view line, Property& property) {
    // The first colon ends the name, so "EMAIL:mailto:x" keeps "mailto:x" as its value.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view name = line.substr(0, colon);
    // Parameters are cut off before the group is looked for, or a dot inside a parameter would
    // pass for the group's.
    name = name.substr(0, name.find(';'));
    if (const auto dot = name.find('.'); dot != std::string_view::npos) {
        name.remove_prefix(dot + 1);
    }
    property = {name, line.substr(colon + 1)};
    return true;
}

} // namespace

std::string contactsPath() {
    if (const char* chosen = std::getenv("VESMAR_CONTACTS"); chosen && *chosen) {
        return chosen;
    }
    return vesmarHome() + "/contacts.vcf";
}

ContactsFile parseVCards(std::string_view text) {
    ContactsFile file;
    LineReader reader(text);
    std::string line;
    bool tooLong = false;
    bool inCard = false;
    std::string name;
    // Addresses wait here until END because FN may follow them; a card that never ends adds
    // nothing.
    std::vector<std::string> emails;
    while (reader.Next(line, tooLong)) {
        if (tooLong) {
            // One oversized value (a photo, say) does not cost the other cards.
            continue;
        }
        Property property;
        if (!splitProperty(line, property)) {
            continue;
        }
        if (equalsNoCase(property.name, "BEGIN") &&
            equalsNoCase(trimmed(property.value), "VCARD")) {
            // A BEGIN inside an open card starts over and drops what that card had gathered.
            inCard = true;
            name.clear();
            emails.clear();
        } else if (!inCard) {
            continue;
        } else if (equalsNoCase(property.name, "END")) {
            inCard = false;
            for (const auto& email : emails) {
                // Tested before adding, so exactly kMaxContacts addresses pass without an error
                // and the next one sets it.
                if (file.contacts.size() == kMaxContacts) {
                    file.error = "more than " + std::to_string(kMaxContacts) +
                                 " addresses; the rest were left out";
                    return file;
                }
                file.contacts.push_back({name.empty() ? email : name, email});
            }
        } else if (equalsNoCase(property.name, "FN")) {
            name = trimmed(unescapeText(property.value));
        } else if (equalsNoCase(property.name, "EMAIL")) {
            std::string email = trimmed(property.value);
            // vCard 4 may give the address as a URI.
            if (email.size() > 7 && equalsNoCase(std::string_view(email).substr(0, 7), "mailto:")) {
                email.erase(0, 7);
            }
            if (!email.empty()) {
                emails.push_back(std::move(email));
            }
        }
    }
    return file;
}

ContactsFile readContactsFile(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        return {};
    }
    // Checked before the open: opening a pipe or a device may wait forever.
    if (!std::filesystem::is_regular_file(path, ignored)) {
        return {{}, "cannot read " + path};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {{}, "cannot read " + path};
    }
    // One byte more than allowed is asked for: a full buffer means the file is too big, while a
    // file of exactly the limit still passes.
    std::string text(kMaxContactsFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxContactsFileBytes) {
        return {{}, path + " is larger than " + std::to_string(kMaxContactsFileBytes) + " bytes"};
    }
    return parseVCards(text);
}

} // namespace vsm::platform::addressbook
