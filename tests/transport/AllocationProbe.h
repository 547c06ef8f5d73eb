#pragma once

#include <cstddef>

// Records the largest single allocation the calling thread makes through
// operator new while a probe is alive; the replaced operators live in
// AllocationProbe.cpp.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    size_t Largest() const;
};
