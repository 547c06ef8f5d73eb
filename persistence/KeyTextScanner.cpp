#include "persistence/KeyTextScanner.h"

#include "persistence/KeyText.h"

void CKeyTextScanner::Restart() {
    m_collected.clear();
    m_state = State::Start;
}

bool CKeyTextScanner::FindKey(const char* text, uint32_t length, std::string& key) {
    Restart();
    if (!text)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        // A key pasted in capitals must give the same ticket and recipient as
        // the key itself, so the collected text is folded to lower case.
        const uint8_t value = FiveBitCharToValue(text[i]);
        const bool keyChar = value != 255;
        const char character = keyChar ? FiveBitValueToChar(value) : text[i];
        switch (m_state) {
        case State::Start:
            if (keyChar) {
                m_collected += character;
                m_state = State::FirstPart;
            }
            break;
        case State::FirstPart:
            if (keyChar) {
                m_collected += character;
            } else if (character == '-' && m_collected.size() == kFirstPartLength) {
                m_collected += character;
                m_state = State::Dash;
            } else {
                // The breaking character does not start a new candidate.
                Restart();
            }
            break;
        case State::Dash:
        case State::SecondPart:
            if (!keyChar) {
                Restart();
                break;
            }
            m_collected += character;
            m_state = State::SecondPart;
            if (m_collected.size() == kKeyLength) {
                key = m_collected;
                return true;
            }
            break;
        }
    }
    return false;
}
