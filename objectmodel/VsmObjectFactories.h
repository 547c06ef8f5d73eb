#pragma once

#include "foundation/Id.h"

class CVsmObject;

// A new public handle of the class whose public id equals classId (internal
// and public ids of a kind are equal), not yet bound to an object; null for an
// unknown class or one without a handle (a rendering's). The caller owns it.
// The handle factories are registered on the first call; the asset's comes
// with the media kinds (RegisterMediaFactories).
CVsmObject* CreateVsmObject(const CId& classId);
