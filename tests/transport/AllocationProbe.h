#pragma once

#include <cstddef>

// Records the largest single allocation the calling thread makes through
// operator new while a probe is alive. AllocationProbe.cpp replaces every
// unaligned form of the global operators new and delete, all on malloc and
// free, so that any pair of them matches.
class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    size_t Largest() const;
};
