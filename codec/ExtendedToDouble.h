#pragma once

// The value of an 80-bit IEEE 754 extended number stored big-endian (how AIFF
// keeps its sample rate). Zero, infinities and NaNs give 0.
double ExtendedToDouble(const unsigned char bytes[10]);
