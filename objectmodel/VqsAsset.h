#pragma once

#include "objectmodel/VqsExtendableObject.h"

// A piece of media of a project; it holds one rendering per render class.
class CVqsAsset : public CVqsExtendableObject {
public:
    ~CVqsAsset() override;

    CId GetClassId() override;
};
