#pragma once

#include <cstdint>
#include <string>

class CPersistent;

// The object's text property read past the edit guards; empty when unset.
std::string ReadTextProperty(CPersistent& object, int32_t propertyId);
