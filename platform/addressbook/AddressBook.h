#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The recipients' address book the send wizard's "&To:" button opens: the
// chosen recipients in three lists (To, Cc, Bcc), filled by a selector that
// shows the user's contacts. Callers see only these abstract classes; the
// contacts come from a vCard file in the user's config folder. Used on the
// user-interface thread only.

// Which lists a selection fills, in the order to, cc, bcc.
struct Ab_RecipientTypes {
    uint8_t to = 0;
    uint8_t cc = 0;
    uint8_t bcc = 0;

    Ab_RecipientTypes() = default;
    // 0 to, 1 cc, 2 bcc; any other number sets none.
    explicit Ab_RecipientTypes(int type);

    // How many lists are asked for: the number of set flags.
    int Count() const { return (to ? 1 : 0) + (cc ? 1 : 0) + (bcc ? 1 : 0); }
};

struct Ab_Recipient {
    std::string address;
    Ab_RecipientTypes types;
};

using Ab_RecipientList = std::vector<Ab_Recipient>;

class Ab_AddressBook {
public:
    virtual ~Ab_AddressBook() = default;

    // A fourth list nothing fills; kept for callers that read it.
    virtual const std::vector<std::string>& GetExtraList() const = 0;
    virtual const Ab_RecipientList& GetToList() const = 0;
    virtual const Ab_RecipientList& GetCcList() const = 0;
    virtual const Ab_RecipientList& GetBccList() const = 0;
    virtual void AddTo(const Ab_Recipient& recipient) = 0;
    virtual void AddCc(const Ab_Recipient& recipient) = 0;
    virtual void AddBcc(const Ab_Recipient& recipient) = 0;
};

// Thrown by Ab_GuiSelector::Select when a chosen address is longer than
// Ab_MaxAddressLength: the whole selection ends and no address of it is added.
class Ab_EmailTooLong : public std::runtime_error {
public:
    Ab_EmailTooLong() : std::runtime_error("email too long") {}
};

inline constexpr size_t Ab_MaxAddressLength = 100;

class Ab_GuiSelector {
public:
    // Shows the picker with one list per set flag and adds the chosen
    // recipients to the address book it was made on. False when the user
    // chose nothing or cancelled. Throws Ab_EmailTooLong (see above).
    virtual bool Select(const Ab_RecipientTypes& types) = 0;
    // True when opening the contacts needed a logon question first; the
    // contacts file needs none, so the picker always says false.
    virtual bool UsedLogonDialog() const = 0;
    virtual ~Ab_GuiSelector() = default;
};

// Makes a new address book and a new selector on it and keeps both in the
// process-wide slots below, replacing (and deleting) the ones made before.
void CreateAddressBook();
// The address book and selector the last CreateAddressBook made; null before.
Ab_AddressBook* CurrentAddressBook();
Ab_GuiSelector* CurrentGuiSelector();

// The selector CreateAddressBook makes: the Qt picker unless a test set
// another. Setting an empty function goes back to the Qt picker.
using Ab_GuiSelectorFactory = std::function<std::unique_ptr<Ab_GuiSelector>(Ab_AddressBook&)>;
void SetGuiSelectorFactory(Ab_GuiSelectorFactory factory);
