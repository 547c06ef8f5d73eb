/*
 * Creates the address book, runs its picker and copies out the To list once Select has returned.
 */
#include "delivery/windows/AddressBookPicks.h"

#include "platform/addressbook/AddressBook.h"

std::vector<std::string> PickAddressesFromBook() {
    CreateAddressBook();
    Ab_GuiSelector* selector = CurrentGuiSelector();
    Ab_AddressBook* book = CurrentAddressBook();
    std::vector<std::string> addresses;
    // Without a picker or a book the result is empty, as with no picks.
    if (!selector || !book)
        return addresses;
    selector->Select(Ab_RecipientTypes(0));
    for (const Ab_Recipient& recipient : book->GetToList())
        addresses.push_back(recipient.address);
    return addresses;
}
