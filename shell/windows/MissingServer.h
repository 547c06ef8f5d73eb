#pragma once

#include <string>

namespace vsm::shell {

// A home where no server was ever set logs on to the built-in one (a logon
// writes back what it used), which is rarely the one meant: when it cannot be
// reached, the failure says which server was tried and how to set another.
// Any other failure is returned as it is.
std::string WithMissingServer(const std::string& failure);

} // namespace vsm::shell
