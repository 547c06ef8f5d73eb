#pragma once

#include "objectmodel/VqsExtendableObject.h"

// A fade of a clip event.
class CVqsFade : public CVqsExtendableObject {
public:
    ~CVqsFade() override;

    CId GetClassId() override;
};
