#pragma once

#include "objectmodel/VqsExtendableObject.h"

class CVqsTrack;

// An arrangement of a project; it holds tracks. Its track walk covers every
// child.
class CVqsArrangement : public CVqsExtendableObject {
public:
    CVqsArrangement();
    ~CVqsArrangement() override;

    CId GetClassId() override;

    // Any user may add a track: no edit check.
    virtual int32_t CreateTrack(CVqsTrack** out);
    virtual int32_t GetFirstTrackId(CId* out);
    // Continues the walk without making it active.
    virtual int32_t GetNextTrackId(CId* out);
    // Every child, deleted ones included.
    virtual int32_t GetNumberOfTracks(int32_t* out);

    void SkipDestroyedTrack(CVqsObject* track);

private:
    CChildWalk m_trackWalk;
};
