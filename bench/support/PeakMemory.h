#pragma once

// The process's peak resident memory, counted afresh from a point on: a
// benchmark resets it before its runs and reads it after them, so that what
// an earlier benchmark held does not hide its own.
void ResetPeakResidentMemory();
// In MiB; 0 when the system does not say.
double PeakResidentMebibytes();
