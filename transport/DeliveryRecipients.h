#pragma once

#include <map>
#include <string>

// A delivery's recipients: each address text with its key text. The map is
// ordered by address, the order the finish request lists them in.
using DeliveryRecipientMap = std::map<std::string, std::string>;
