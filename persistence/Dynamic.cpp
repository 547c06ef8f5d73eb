#include "persistence/Dynamic.h"

// Out of line so that the class's type information lives in one module.
CDynamic::~CDynamic() = default;
