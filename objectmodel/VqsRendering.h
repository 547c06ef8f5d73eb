#pragma once

#include "objectmodel/VqsExtendableObject.h"

// An asset's media in one render class.
class CVqsRendering : public CVqsExtendableObject {
public:
    CId GetClassId() override;

    // Set once the host has been told that the rendering's media is available,
    // so it is told only once.
    bool IsMediaAnnounced() const { return m_mediaAnnounced; }
    void SetMediaAnnounced() { m_mediaAnnounced = true; }

private:
    bool m_mediaAnnounced = false;
};
