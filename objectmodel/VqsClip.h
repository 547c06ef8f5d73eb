#pragma once

#include "objectmodel/VqsExtendableObject.h"

// A clip of a project: the part of an asset that clip events play.
class CVqsClip : public CVqsExtendableObject {
public:
    ~CVqsClip() override;

    CId GetClassId() override;
};
