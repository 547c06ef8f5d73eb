#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

// The object id of the failures the services raise on their own behalf rather
// than for one object: the four words spell "Vesmar Services ", four characters
// a word, the first in the most significant byte.
VSM_EXPORT extern const CVesmarId SERVICES_ERROR_ID;
