#pragma once

#include "foundation/Id.h"

class CVqsObject;

// Registers the factories of the eight internal object kinds of this folder,
// once per process; the media kinds register their own.
void RegisterVqsFactories();

// A new internal object of the class (registered, without parent, not new), or
// null when the id names no internal kind. Throws as the object's constructor
// does while nobody is logged on.
CVqsObject* CreateVqsObject(const CId& classId);

// Whether the id is one of the ten internal classes.
bool IsVqsClassId(const CId& classId);
