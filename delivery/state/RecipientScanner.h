#pragma once

#include "delivery/state/DeliveryKeys.h"

#include <cstdint>
#include <set>
#include <string>

// True for the 13 special characters of RFC 822: ( ) < > @ , ; : \ " . [ ]
bool IsRfc822Special(char character);

// Reads the recipients box of the send wizard: e-mail addresses separated by
// any mix of blanks, commas and semicolons. A well-formed address is an
// ordinary character (printable ASCII, not special), further printable
// characters or dots, "@", then two or more labels of ordinary characters
// joined by single dots. One malformed address makes the whole text count 0,
// which keeps the wizard from going on. No quoting, comments, angle brackets
// or display names: an address is typed or picked, never pasted with a name.
// Letters compare without regard to case: "Bob@Example.Org" repeats
// "bob@example.org", and a repeat is merged into its first spelling before it
// is counted, so that it takes no place under the limit, no key and no charge.
class CRecipientScanner {
public:
    // A length of -1 scans up to the text's NUL. With a map, the first `limit`
    // addresses are collected into it as keys with empty values.
    CRecipientScanner(const char* text, int32_t length, DeliveryRecipientMap* recipients,
                      int32_t limit);

    // Scans the text once: the number of different addresses (also those
    // beyond the limit, so that the caller can warn), or 0 with the map
    // emptied when the text is malformed.
    int32_t Run();
    // How many addresses of the last run repeated an earlier one.
    int32_t Merged() const { return m_merged; }

private:
    using State = bool (CRecipientScanner::*)(char);

    bool BetweenAddresses(char character);
    bool LocalPart(char character);
    bool AfterAt(char character);
    bool FirstDomainLabel(char character);
    bool AfterDomainDot(char character);
    bool LaterDomainLabel(char character);

    void Append(char character, State next);
    void CompleteAddress();
    int32_t Refuse();

    State m_state = &CRecipientScanner::BetweenAddresses;
    DeliveryRecipientMap* m_recipients;
    int32_t m_length;
    const char* m_text;
    int32_t m_count = 0;
    int32_t m_merged = 0;
    std::string m_address;
    int32_t m_limit;
    // The addresses so far, letters lowered.
    std::set<std::string> m_seen;
};
