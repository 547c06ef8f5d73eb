#pragma once

#include "transactions/FileViewFilter.h"

class CStreamMessage;

// The filter of a folder view as the server reads it: "Application" (this
// product's id, or the null id for any application), "Modified", "AllUsers",
// "BitDepth" and "SampleRate".
void WriteFilterProperties(CStreamMessage* message, const CFileViewFilter& filter);
