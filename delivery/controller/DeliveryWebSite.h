#pragma once

#include <istream>
#include <string>
#include <vector>

class CPreferences;

// The delivery web site the logon pages open: its registration and account
// pages. A server host beginning with "qa1" (case-sensitive) is the test
// network, whose site is the test site.

inline constexpr char kDeliveryWebBase[] = "https://www.vesmar.example/delivery/";
inline constexpr char kDeliveryTestWebBase[] = "https://qa1.vesmar.example/delivery/";
// The registration's source code when no "RND.txt" names one.
inline constexpr char kDefaultSourceCode[] = "DEF";

// The site's base address (ending in "/") for the server host.
std::string DeliveryWebBase(const std::string& serverHost);
// The same for the host in the preferences' "Server FQDN2" (null: the
// default host).
std::string DeliveryWebBase(CPreferences* preferences);

// The source code of the first line of an "RND.txt": "SC = " followed by 2 or
// 3 ASCII letters or digits; anything else gives "DEF". The line is read up to
// 62 characters and its line end dropped.
std::string ReadRegistrationSourceCode(std::istream& in);
// The code of the first "RND.txt" that opens in the folders, in order
// (DeliveryConfigFolders: the user's config folder, then the install's
// shared data); "DEF" when none does.
std::string RegistrationSourceCode(const std::vector<std::string>& folders);

std::string RegistrationPageUrl(const std::string& base, const std::string& sourceCode);
std::string AccountPageUrl(const std::string& base);
