#pragma once

#include "platform/Export.h"

// The root of everything a factory can make from a class id: persistent
// objects, properties, public handles and remote file-view nodes. Factories hand
// out a CDynamic*, and readers test at run time whether it is the class they
// need, so the destructor must be virtual.
class VSM_EXPORT CDynamic {
public:
    CDynamic() = default;
    CDynamic(const CDynamic&) = default;
    CDynamic& operator=(const CDynamic&) = default;
    virtual ~CDynamic();
};
