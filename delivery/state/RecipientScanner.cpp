/*
 * Counts the e-mail addresses in a list, and collects them if a map is given, with a state machine
 * that goes through the text once. Run passes each character to the method m_state points at,
 * which skips a gap, extends m_address through Append, or returns false and so ends the scan with
 * a count of 0. CompleteAddress checks a finished address against m_seen and goes back to
 * BetweenAddresses. The map stays the caller's and is emptied both at the start and on a refusal.
 */
#include "delivery/state/RecipientScanner.h"

#include <cstring>

namespace {

// The C locale's classes, spelled out so that the process's locale and bytes
// above 0x7F (never graphic here) cannot change what an address is.
bool IsBlank(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

bool IsSeparator(char character) {
    return character == ',' || character == ';';
}

bool IsGraphic(char character) {
    // Holds whether char is signed or not: the byte 0xE9 is either negative and fails the first
    // test, or 233 and fails the second.
    return character > ' ' && character < 0x7F;
}

bool IsOrdinary(char character) {
    return IsGraphic(character) && !IsRfc822Special(character);
}

} // namespace

bool IsRfc822Special(char character) {
    // strchr also finds the terminator, so without the first test a NUL would count as special.
    return character != '\0' && std::strchr("()<>@,;:\\\".[]", character) != nullptr;
}

// A null text with length -1 keeps that length; Run then reads nothing and returns 0.
CRecipientScanner::CRecipientScanner(const char* text, int32_t length,
                                     DeliveryRecipientMap* recipients, int32_t limit)
    : m_recipients(recipients),
      m_length(length == -1 && text ? static_cast<int32_t>(std::strlen(text)) : length),
      m_text(text), m_limit(limit) {}

int32_t CRecipientScanner::Run() {
    if (m_recipients)
        m_recipients->clear();
    m_count = 0;
    m_merged = 0;
    m_seen.clear();
    m_state = &CRecipientScanner::BetweenAddresses;
    for (int32_t i = 0; m_text && i < m_length; ++i) {
        if (!(this->*m_state)(m_text[i]))
            return Refuse();
    }
    if (m_state == &CRecipientScanner::LaterDomainLabel)
        CompleteAddress();
    else if (m_state != &CRecipientScanner::BetweenAddresses)
        return Refuse(); // an address cut off by the end: "a@b"
    return m_count;
}

int32_t CRecipientScanner::Refuse() {
    // A text that counts 0 leaves no addresses behind, also those completed
    // before the fault.
    if (m_recipients)
        m_recipients->clear();
    m_merged = 0;
    return 0;
}

void CRecipientScanner::Append(char character, State next) {
    m_address += character;
    m_state = next;
}

void CRecipientScanner::CompleteAddress() {
    std::string folded = m_address;
    for (char& character : folded)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    if (m_seen.insert(std::move(folded)).second) {
        ++m_count;
        if (m_recipients && m_count <= m_limit)
            (*m_recipients)[m_address].clear();
    } else {
        ++m_merged;
    }
    m_address.clear();
    m_state = &CRecipientScanner::BetweenAddresses;
}

bool CRecipientScanner::BetweenAddresses(char character) {
    if (IsBlank(character) || IsSeparator(character))
        return true;
    if (!IsOrdinary(character))
        return false;
    Append(character, &CRecipientScanner::LocalPart);
    return true;
}

bool CRecipientScanner::LocalPart(char character) {
    if (character == '@') {
        Append(character, &CRecipientScanner::AfterAt);
        return true;
    }
    if (character == '.' || IsOrdinary(character)) {
        Append(character, &CRecipientScanner::LocalPart);
        return true;
    }
    return false;
}

bool CRecipientScanner::AfterAt(char character) {
    if (!IsOrdinary(character))
        return false;
    Append(character, &CRecipientScanner::FirstDomainLabel);
    return true;
}

bool CRecipientScanner::FirstDomainLabel(char character) {
    if (character == '.') {
        Append(character, &CRecipientScanner::AfterDomainDot);
        return true;
    }
    if (!IsOrdinary(character))
        return false;
    Append(character, &CRecipientScanner::FirstDomainLabel);
    return true;
}

bool CRecipientScanner::AfterDomainDot(char character) {
    if (!IsOrdinary(character))
        return false;
    Append(character, &CRecipientScanner::LaterDomainLabel);
    return true;
}

bool CRecipientScanner::LaterDomainLabel(char character) {
    if (IsBlank(character) || IsSeparator(character)) {
        CompleteAddress();
        return true;
    }
    if (character == '.') {
        Append(character, &CRecipientScanner::AfterDomainDot);
        return true;
    }
    if (!IsOrdinary(character))
        return false;
    Append(character, &CRecipientScanner::LaterDomainLabel);
    return true;
}
