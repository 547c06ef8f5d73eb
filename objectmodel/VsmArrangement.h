#pragma once

#include "objectmodel/IVsmArrangement.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The handle of an arrangement. The track operations need the object to be an
// arrangement (0x8414010D otherwise); the properties work on any object.
class VSM_EXPORT CVsmArrangement : public CVsmExtendableObject, public virtual IVsmArrangement {
public:
    CVsmArrangement();
    ~CVsmArrangement() override;

    const CVesmarId GetClassId() const override;
    CVsmEditRate GetAudioEditRate() override;
    void SetAudioEditRate(const CVsmEditRate& rate) override;
    CVsmEditRate GetMidiEditRate() override;
    void SetMidiEditRate(const CVsmEditRate& rate) override;
    int32_t GetTempo() override;
    void SetTempo(int32_t tempo) override;
    CVsmTimeSignature GetTimeSignature() override;
    void SetTimeSignature(const CVsmTimeSignature& signature) override;
    // Asks no edit right and leaves the arrangement's modified state alone.
    CVesmarId CreateTrack() override;
    CVesmarId GetFirstTrackId() override;
    CVesmarId GetNextTrackId() override;
    int32_t GetNumberOfTracks() override;
};
