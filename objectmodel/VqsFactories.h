#pragma once

#include "foundation/Id.h"

class CVqsObject;

// Registers the factories of the ten internal object kinds, once per process.
void RegisterVqsFactories();

// A new internal object of the class (registered, without parent, not new), or
// null when the id names no internal kind. Throws as the object's constructor
// does while nobody is logged on.
CVqsObject* CreateVqsObject(const CId& classId);

// Whether the id is one of the ten internal classes.
bool IsVqsClassId(const CId& classId);
