#pragma once

#include "objectmodel/VqsExtendableObject.h"

// Base of the events a track holds.
class CVqsEvent : public CVqsExtendableObject {
public:
    ~CVqsEvent() override;
};
