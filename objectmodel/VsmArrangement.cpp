/*
 * Forwards the calls on an arrangement handle to the internal object behind it. Rates, tempo and
 * time signature go through the property helpers, which get a property id, while the track calls
 * hand a CVqsArrangement member function to the child helpers. Each call also passes its own name
 * as literal text, which has to be changed by hand when a method is renamed.
 */
#include "objectmodel/VsmArrangement.h"

#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleChildren.h"
#include "objectmodel/HandleProperty.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/PropertyIds.h"

using HandleProperty::Entry;

CVsmArrangement::CVsmArrangement() {
    LogHandleLifecycle("CVsmArrangement::CVsmArrangement", "Constructor");
}

CVsmArrangement::~CVsmArrangement() {
    LogHandleLifecycle("CVsmArrangement::~CVsmArrangement", "Destructor");
}

const CVesmarId CVsmArrangement::GetClassId() const {
    return CLSID_VESMAR_ARRANGEMENT;
}

CVsmEditRate CVsmArrangement::GetAudioEditRate() {
    // The audio rate is kept in the general edit-rate property, the same one a clip handle uses;
    // the MIDI rate has a property of its own.
    return HandleProperty::GetEditRate(*this, "CVsmArrangement::GetAudioEditRate", PROP_EDIT_RATE);
}

void CVsmArrangement::SetAudioEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmArrangement::SetAudioEditRate", PROP_EDIT_RATE, rate);
}

CVsmEditRate CVsmArrangement::GetMidiEditRate() {
    return HandleProperty::GetEditRate(*this, "CVsmArrangement::GetMidiEditRate",
                                       PROP_MIDI_EDIT_RATE);
}

void CVsmArrangement::SetMidiEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmArrangement::SetMidiEditRate", PROP_MIDI_EDIT_RATE,
                                rate);
}

int32_t CVsmArrangement::GetTempo() {
    return HandleProperty::GetInt32(*this, "CVsmArrangement::GetTempo", PROP_TEMPO);
}

void CVsmArrangement::SetTempo(int32_t tempo) {
    HandleProperty::SetInt32(*this, "CVsmArrangement::SetTempo", PROP_TEMPO, tempo,
                             Entry::WithValue);
}

CVsmTimeSignature CVsmArrangement::GetTimeSignature() {
    return HandleProperty::GetTimeSignature(*this, "CVsmArrangement::GetTimeSignature",
                                            PROP_TIME_SIGNATURE);
}

void CVsmArrangement::SetTimeSignature(const CVsmTimeSignature& signature) {
    HandleProperty::SetTimeSignature(*this, "CVsmArrangement::SetTimeSignature",
                                     PROP_TIME_SIGNATURE, signature);
}

CVesmarId CVsmArrangement::CreateTrack() {
    // The member pointer names a CVqsArrangement function, which is why this call needs an
    // arrangement behind the handle, whereas a property id asks for no particular class.
    return HandleChildren::Create(*this, "CVsmArrangement::CreateTrack",
                                  &CVqsArrangement::CreateTrack);
}

CVesmarId CVsmArrangement::GetFirstTrackId() {
    return HandleChildren::Walk(*this, "CVsmArrangement::GetFirstTrackId",
                                &CVqsArrangement::GetFirstTrackId);
}

CVesmarId CVsmArrangement::GetNextTrackId() {
    // This class has no field for a position, so GetFirstTrackId has to come before a series of
    // these calls.
    return HandleChildren::Walk(*this, "CVsmArrangement::GetNextTrackId",
                                &CVqsArrangement::GetNextTrackId);
}

int32_t CVsmArrangement::GetNumberOfTracks() {
    return HandleChildren::Count(*this, "CVsmArrangement::GetNumberOfTracks",
                                 &CVqsArrangement::GetNumberOfTracks);
}
