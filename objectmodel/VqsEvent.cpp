/*
 * Announces a dying event to its track before its entry goes.
 */
#include "objectmodel/VqsEvent.h"

#include "objectmodel/VqsTrack.h"

CVqsEvent::~CVqsEvent() {
    if (auto* track = dynamic_cast<CVqsTrack*>(GetParent()))
        track->SkipDestroyedEvent(this);
}
