/*
 * Defines the virtual destructor of the time-signature class out of line.
 */
#include "foundation/VsmTimeSignature.h"

CVsmTimeSignature::~CVsmTimeSignature() = default;
