#pragma once

#include "objectmodel/VqsEvent.h"

class CVqsFade;

// A clip placed on a track; it holds fades. Its fade walk covers every child.
class CVqsClipEvent : public CVqsEvent {
public:
    CVqsClipEvent();

    CId GetClassId() override;

    virtual int32_t CreateFade(CVqsFade** out);
    virtual int32_t GetFirstFadeId(CId* out);
    virtual int32_t GetNextFadeId(CId* out);
    // Fades only, deleted ones included.
    virtual int32_t GetNumberOfFades(int32_t* out);

    void SkipDestroyedFade(CVqsObject* fade);

private:
    CChildWalk m_fadeWalk;
};
