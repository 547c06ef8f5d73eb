#pragma once

#include <string>
#include <vector>

// The user's picks from the address book for the wizard's "&To:" button: a
// new book and picker each time, the To list's addresses in order. Throws
// when the book cannot be shown or a pick is too long.
std::vector<std::string> PickAddressesFromBook();
