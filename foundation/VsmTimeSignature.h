#pragma once

#include "platform/Export.h"

#include <cstdint>

// An arrangement's time signature, with the four fields of a Standard MIDI
// File's time-signature event in that order; carried, never interpreted.
class VSM_EXPORT CVsmTimeSignature {
public:
    CVsmTimeSignature() = default;
    CVsmTimeSignature(int16_t numerator, int16_t denominator, int16_t clocks, int16_t notes32)
        : m_numerator(numerator), m_denominator(denominator), m_clocks(clocks), m_32Notes(notes32) {
    }
    CVsmTimeSignature(const CVsmTimeSignature&) = default;
    CVsmTimeSignature& operator=(const CVsmTimeSignature&) = default;
    virtual ~CVsmTimeSignature();

    bool operator==(const CVsmTimeSignature& other) const {
        return m_numerator == other.m_numerator && m_denominator == other.m_denominator &&
               m_clocks == other.m_clocks && m_32Notes == other.m_32Notes;
    }

    int16_t GetNumerator() const { return m_numerator; }
    int16_t GetDenominator() const { return m_denominator; }
    // MIDI clocks per metronome click.
    int16_t GetClocks() const { return m_clocks; }
    // Notated 32nd notes per MIDI quarter note.
    int16_t Get32Notes() const { return m_32Notes; }
    void SetNumerator(int16_t value) { m_numerator = value; }
    void SetDenominator(int16_t value) { m_denominator = value; }
    void SetClocks(int16_t value) { m_clocks = value; }
    void Set32Notes(int16_t value) { m_32Notes = value; }

private:
    int16_t m_numerator = 0;
    int16_t m_denominator = 0;
    int16_t m_clocks = 0;
    int16_t m_32Notes = 0;
};
