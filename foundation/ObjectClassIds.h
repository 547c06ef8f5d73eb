#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

// Class ids of the project's objects, answered by the public handles. Each
// equals the internal id of its kind (foundation/InternalClassIds.h), so a
// public handle and the object behind it report the same class. These values
// are carried by stored data and by peers: they never change.
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_PROJECT;   // {5AFAB4C0-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_CUSTOM;    // {5AFAB4C1-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_ASSET;     // {5AFAB4C2-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_RENDERING; // {5AFAB4C3-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_CLIP;      // {5AFAB4C4-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId
    CLSID_VESMAR_ARRANGEMENT;                              // {5AFAB4C5-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_TRACK;      // {5AFAB4C6-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_CLIP_EVENT; // {5AFAB4C8-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_FADE;       // {5AFAB4C9-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CVesmarId CLSID_VESMAR_CROSS_FADE; // {5AFAB4CA-AD81-11D2-8FDF-00104BD0F194}
