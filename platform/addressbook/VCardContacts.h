#pragma once

#include <string>
#include <string_view>
#include <vector>

// The user's contacts as the address book shows them: read from a vCard file
// (versions 3 and 4; the formatted name and every e-mail address of a card).
namespace vsm::platform::addressbook {

struct Contact {
    std::string name;  // the card's formatted name, else its address
    std::string email; // one entry per address of a card
};

struct ContactsFile {
    std::vector<Contact> contacts;
    // Empty unless the file was there but could not be read whole; the
    // contacts read before the fault stay.
    std::string error;
};

// Limits that keep a hostile or broken file from taking the picker down.
inline constexpr size_t kMaxContactsFileBytes = 8 * 1024 * 1024;
inline constexpr size_t kMaxContactLineBytes = 64 * 1024;
inline constexpr size_t kMaxContacts = 10000;

// $VESMAR_CONTACTS when set, else "contacts.vcf" in the user's config folder.
std::string contactsPath();

// The cards of a vCard text in file order. Lines may end in CRLF or LF and
// be folded; a property may carry a group and parameters
// ("item1.EMAIL;TYPE=work:..."). Cards without an address add nothing.
ContactsFile parseVCards(std::string_view text);

// A missing file is an empty book, not an error.
ContactsFile readContactsFile(const std::string& path);

} // namespace vsm::platform::addressbook
