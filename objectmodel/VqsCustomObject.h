#pragma once

#include "objectmodel/VqsObject.h"

// Custom data of a host attached to a project; other objects may refer to it.
class CVqsCustomObject : public CVqsObject {
public:
    ~CVqsCustomObject() override;

    CId GetClassId() override;
    // Not implemented: 0x84140101 (0x88040100 when deleted).
    virtual int32_t Unsupported();
};
