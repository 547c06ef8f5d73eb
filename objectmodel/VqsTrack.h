/*
 * Declares the internal track object. The first and next calls for one kind of child share a walk,
 * so a new first call affects whoever is still stepping through that kind. A child being destroyed
 * must be reported to the skip method of its own kind.
 */
#pragma once

#include "objectmodel/VqsExtendableObject.h"

class CVqsClipEvent;
class CVqsCrossFade;

// A track of an arrangement; it holds clip events and cross-fades, each with
// its own walk.
class CVqsTrack : public CVqsExtendableObject {
public:
    CVqsTrack();
    ~CVqsTrack() override;

    CId GetClassId() override;

    virtual int32_t CreateClipEvent(CVqsClipEvent** out);
    virtual int32_t GetFirstEventId(CId* out);
    virtual int32_t GetNextEventId(CId* out);
    virtual int32_t GetNumberOfEvents(int32_t* out);
    virtual int32_t CreateCrossFade(CVqsCrossFade** out);
    virtual int32_t GetFirstCrossFadeId(CId* out);
    virtual int32_t GetNextCrossFadeId(CId* out);
    virtual int32_t GetNumberOfCrossFades(int32_t* out);

    void SkipDestroyedEvent(CVqsObject* event);
    void SkipDestroyedCrossFade(CVqsObject* crossFade);

private:
    CChildWalk m_eventWalk;
    CChildWalk m_crossFadeWalk;
};
