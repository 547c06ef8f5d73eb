#pragma once

#include "bench/support/Yardsticks.h"

#include <vector>

// Registers the plug-in's compress and decompress tasks, and flac beside them,
// for every audio file of the folder in VSM_CODEC_CORPUS; returns each task
// against its flac yardstick (none without the folder or without flac).
std::vector<Yardstick> RegisterPlugInTaskBenchmarks();
