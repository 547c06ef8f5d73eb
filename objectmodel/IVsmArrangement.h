#pragma once

#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmTimeSignature.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// An arrangement of the project: its edit rates, tempo and time signature, and
// its tracks. The library stores these values without interpreting them.
class VSM_EXPORT IVsmArrangement : public virtual IVsmExtendableObject {
public:
    ~IVsmArrangement() override {}

    virtual CVsmEditRate GetAudioEditRate() = 0;
    virtual void SetAudioEditRate(const CVsmEditRate& rate) = 0;
    virtual CVsmEditRate GetMidiEditRate() = 0;
    virtual void SetMidiEditRate(const CVsmEditRate& rate) = 0;
    virtual int32_t GetTempo() = 0;
    virtual void SetTempo(int32_t tempo) = 0;
    virtual CVsmTimeSignature GetTimeSignature() = 0;
    virtual void SetTimeSignature(const CVsmTimeSignature& signature) = 0;
    virtual CVesmarId CreateTrack() = 0;
    virtual CVesmarId GetFirstTrackId() = 0;
    virtual CVesmarId GetNextTrackId() = 0;
    virtual int32_t GetNumberOfTracks() = 0;
};
