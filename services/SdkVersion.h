#pragma once

// The version of the host interface this library implements: hosts learn it
// from the version text, and the library's own product version must be
// compatible with it before the control application is started.
constexpr char VSM_SDK_VERSION[] = "2.7.511.0";
