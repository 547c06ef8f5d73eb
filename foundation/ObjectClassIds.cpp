/*
 * Turns ten class-id texts into constants before any code runs; constinit stops the build if one
 * would need run-time initialization, so static initializers elsewhere can use them in any order.
 * The ids differ only in the last digit of the first group.
 */
#include "foundation/ObjectClassIds.h"

constinit const CVesmarId CLSID_VESMAR_PROJECT =
    MakeVesmarIdConstant("{5AFAB4C0-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_CUSTOM =
    MakeVesmarIdConstant("{5AFAB4C1-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_ASSET =
    MakeVesmarIdConstant("{5AFAB4C2-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_RENDERING =
    MakeVesmarIdConstant("{5AFAB4C3-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_CLIP =
    MakeVesmarIdConstant("{5AFAB4C4-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_ARRANGEMENT =
    MakeVesmarIdConstant("{5AFAB4C5-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_TRACK =
    MakeVesmarIdConstant("{5AFAB4C6-AD81-11D2-8FDF-00104BD0F194}");
// The digit jumps from 6 to 8 here, so an id does not follow from its place in the list.
constinit const CVesmarId CLSID_VESMAR_CLIP_EVENT =
    MakeVesmarIdConstant("{5AFAB4C8-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_FADE =
    MakeVesmarIdConstant("{5AFAB4C9-AD81-11D2-8FDF-00104BD0F194}");
constinit const CVesmarId CLSID_VESMAR_CROSS_FADE =
    MakeVesmarIdConstant("{5AFAB4CA-AD81-11D2-8FDF-00104BD0F194}");
