#pragma once

#include <cstdint>
#include <string>

// Finds a delivery key (15 characters of the 5-bit key alphabet, '-', then 13
// more) inside arbitrary pasted or file text. Upper-case letters count as their
// lower-case key characters, as they do when a key is decoded, and the key is
// handed out in lower case; anything that breaks the pattern drops the
// candidate.
class CKeyTextScanner {
public:
    static constexpr size_t kFirstPartLength = 15;
    static constexpr size_t kKeyLength = 29;

    // True with the first key of the text in `key`; false, `key` untouched,
    // when there is none.
    bool FindKey(const char* text, uint32_t length, std::string& key);

private:
    enum class State { Start, FirstPart, Dash, SecondPart };

    void Restart();

    std::string m_collected;
    State m_state = State::Start;
};
