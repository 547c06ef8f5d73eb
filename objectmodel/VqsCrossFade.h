#pragma once

#include "objectmodel/VqsExtendableObject.h"

// A cross-fade between two clip events of a track.
class CVqsCrossFade : public CVqsExtendableObject {
public:
    ~CVqsCrossFade() override;

    CId GetClassId() override;
};
