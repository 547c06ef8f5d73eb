/*
 * Holds the two reserved edit-rate values, set before any dynamic initialisation runs.
 */
#include "foundation/VsmEditRate.h"

constinit const CRationalNumber CVsmEditRate::s_uninitializedEditRate{0, 1};
constinit const CRationalNumber CVsmEditRate::s_sameAsContainerEditRate{-1, 1};

CVsmEditRate::~CVsmEditRate() = default;
