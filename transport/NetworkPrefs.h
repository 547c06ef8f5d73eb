#pragma once

// The network preferences live in the base: the library bounds its waits on
// the control application by their control-message time-out.
#include "foundation/NetworkPrefs.h"
