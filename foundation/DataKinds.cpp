/*
 * Defines the identifiers of the data kinds, which differ only in the last digit of their first
 * group. constinit makes the compiler reject a run-time initialiser, so static initialisers in
 * other source files can read them in any order.
 */
#include "foundation/DataKinds.h"

constinit const CVesmarId DATAKIND_VESMAR_UNDEFINED =
    MakeVesmarIdConstant("{76B46840-BC98-11d2-8FE7-00104BD0F194}");
constinit const CVesmarId DATAKIND_VESMAR_MIDI =
    MakeVesmarIdConstant("{76B46841-BC98-11d2-8FE7-00104BD0F194}");
constinit const CVesmarId DATAKIND_VESMAR_AUDIO =
    MakeVesmarIdConstant("{76B46842-BC98-11d2-8FE7-00104BD0F194}");
constinit const CVesmarId DATAKIND_VESMAR_TEMPO =
    MakeVesmarIdConstant("{76B46843-BC98-11d2-8FE7-00104BD0F194}");
constinit const CVesmarId DATAKIND_VESMAR_MIDI_DRUM =
    MakeVesmarIdConstant("{76B46844-BC98-11d2-8FE7-00104BD0F194}");
constinit const CVesmarId DATAKIND_VESMAR_VIDEO =
    MakeVesmarIdConstant("{76B46845-BC98-11d2-8FE7-00104BD0F194}");
