#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

// Kinds of media and musical data, carried by assets, events, tracks and the
// header of every extended-data record.

VSM_EXPORT extern const CVesmarId
    DATAKIND_VESMAR_UNDEFINED;                           // {76B46840-BC98-11d2-8FE7-00104BD0F194}
VSM_EXPORT extern const CVesmarId DATAKIND_VESMAR_MIDI;  // {76B46841-BC98-11d2-8FE7-00104BD0F194}
VSM_EXPORT extern const CVesmarId DATAKIND_VESMAR_AUDIO; // {76B46842-BC98-11d2-8FE7-00104BD0F194}
VSM_EXPORT extern const CVesmarId DATAKIND_VESMAR_TEMPO; // {76B46843-BC98-11d2-8FE7-00104BD0F194}
VSM_EXPORT extern const CVesmarId
    DATAKIND_VESMAR_MIDI_DRUM;                           // {76B46844-BC98-11d2-8FE7-00104BD0F194}
VSM_EXPORT extern const CVesmarId DATAKIND_VESMAR_VIDEO; // {76B46845-BC98-11d2-8FE7-00104BD0F194}
