#pragma once

#include "foundation/MidiMapTypes.h"
#include "foundation/VesmarId.h"

#include <cstddef>
#include <cstdint>

// Small attribute records of tracks, for hosts. The system only makes, copies
// and stores them; what the fields mean is the host's business.

// Hosts hold it as 12 bytes: 16-bit at 0, 32-bit at 4, 16-bit at 8.
struct CVsmAudioTrackAttr {
    int16_t m_attr1 = 0;
    int32_t m_attr2 = 0;
    int16_t m_attr3 = 0;
};
static_assert(sizeof(CVsmAudioTrackAttr) == 12);
static_assert(offsetof(CVsmAudioTrackAttr, m_attr2) == 4);
static_assert(offsetof(CVsmAudioTrackAttr, m_attr3) == 8);

struct CVsmMidiTrackAttr {
    CVesmarId m_midiMapType = MIDIMAPTYPE_UNDEFINED;
    int16_t m_attr1 = 0;
    int16_t m_attr2 = 0;
    int16_t m_attr3 = 0;
    int8_t m_attr4 = 0;
};

struct CVsmMidiDrumTrackAttr {
    CVesmarId m_midiMapType = MIDIMAPTYPE_UNDEFINED;
    int16_t m_attr1 = 0;
    int16_t m_attr2 = 0;
};
