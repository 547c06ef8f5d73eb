#pragma once

#include <cstdint>
#include <string>

// Reading FTP-style reply lines: "227 Entering passive mode (h1,h2,h3,h4,p1,p2)";
// a multi-line reply opens with "220-..." and ends with a line "220 ...".
namespace vsm::platform::ftp {

// The decimal number at the start of a line, read like atol (leading blanks,
// an optional sign, digits up to the first other character; 0 without any).
int64_t LeadingNumber(const std::string& text);

// True for the first line of a multi-line reply: a hyphen as fourth character.
bool OpensMultiLineReply(const std::string& line);
// True for the line that ends the multi-line reply opened with code.
bool EndsMultiLineReply(const std::string& line, int64_t code);

// True for a reply about a command as such (second figure 0: 200 done, 202
// superfluous, 500 to 504 not understood or not implemented), which never
// tells the outcome of a transfer: what a server may answer a keep-alive.
bool AnswersCommandAsSuch(const std::string& line);

// The six numbers of a passive-mode reply. Only the port is used for the
// connection; the host part is kept to be logged when it differs from the
// control peer.
struct PasvAddress {
    std::string host;  // h1.h2.h3.h4
    uint16_t port = 0; // p1 * 256 + p2
};
// False when the parentheses are missing, a number is missing or lies outside
// 0 to 255, or the port comes out 0.
bool ParsePasvReply(const std::string& reply, PasvAddress& address);

} // namespace vsm::platform::ftp
