/*
 * Defines the MIDI map type ids while compiling; they differ only in the last digit of their first
 * group.
 */
#include "foundation/MidiMapTypes.h"

constinit const CVesmarId MIDIMAPTYPE_UNDEFINED =
    MakeVesmarIdConstant("{A3792B60-CBD7-11d2-92F3-0020AF3A4DE4}");
constinit const CVesmarId MIDIMAPTYPE_GM =
    MakeVesmarIdConstant("{A3792B61-CBD7-11d2-92F3-0020AF3A4DE4}");
constinit const CVesmarId MIDIMAPTYPE_XG =
    MakeVesmarIdConstant("{A3792B62-CBD7-11d2-92F3-0020AF3A4DE4}");
