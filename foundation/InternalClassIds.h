#pragma once

#include "foundation/Id.h"
#include "platform/Export.h"

// The library's own class ids of the project's objects, beside the public ids
// of foundation/ObjectClassIds.h that hosts see; each has the value of its
// public counterpart. They stay out of the public headers because CId is the
// library's own identifier type.

VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_PROJECT; // {5AFAB4C0-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_CUSTOM;  // {5AFAB4C1-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_ASSET;   // {5AFAB4C2-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId
    INTERNAL_CLSID_VESMAR_RENDERING;                    // {5AFAB4C3-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_CLIP; // {5AFAB4C4-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId
    INTERNAL_CLSID_VESMAR_ARRANGEMENT;                   // {5AFAB4C5-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_TRACK; // {5AFAB4C6-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId
    INTERNAL_CLSID_VESMAR_CLIP_EVENT;                   // {5AFAB4C8-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId INTERNAL_CLSID_VESMAR_FADE; // {5AFAB4C9-AD81-11D2-8FDF-00104BD0F194}
VSM_EXPORT extern const CId
    INTERNAL_CLSID_VESMAR_CROSS_FADE; // {5AFAB4CA-AD81-11D2-8FDF-00104BD0F194}

// Older data names clip events by this class id; readers take it as
// INTERNAL_CLSID_VESMAR_CLIP_EVENT.
VSM_EXPORT extern const CId
    LEGACY_CLSID_VESMAR_CLIP_EVENT; // {5AFAB4C7-AD81-11D2-8FDF-00104BD0F194}

// One file of a delivery; only the control application knows it.
#ifdef VSM_CONTROL_BUILD
VSM_EXPORT extern const CId CLSID_DELIVERY_OBJECT; // {5AFAB4CB-AD81-11D2-8FDF-00104BD0F194}
#endif
