/*
 * Declares the project handle, which implements IVsmProject on top of the extendable-object base.
 * Callers deal with children by id: a create returns the id of the new child, and a first call
 * followed by next calls steps through those that exist. The class adds no data members, so
 * neither the project's values nor the position of a walk can be found here.
 */
#pragma once

#include "objectmodel/IVsmProject.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

// The handle of a project. All but the four edit-rate operations need the
// object to be a project (0x8414010D otherwise).
class VSM_EXPORT CVsmProject : public CVsmExtendableObject, public virtual IVsmProject {
public:
    CVsmProject();
    ~CVsmProject() override;

    const CVesmarId GetClassId() const override;
    void SetProjectFolder(const CVsmFileLocator& folder) override;
    // Not const, unlike the other getters, so it cannot be called through a const handle or a
    // const IVsmProject.
    const CVsmFileLocator GetProjectFolder() override;
    void ForceRefresh() override;
    CVsmEditRate GetAudioEditRate() const override;
    void SetAudioEditRate(const CVsmEditRate& rate) override;
    CVsmEditRate GetMidiEditRate() const override;
    void SetMidiEditRate(const CVsmEditRate& rate) override;
    CVesmarId CreateAsset() const override;
    CVesmarId GetFirstAssetId() const override;
    CVesmarId GetNextAssetId() const override;
    int32_t GetNumberOfAssets() const override;
    CVesmarId CreateClip() const override;
    CVesmarId GetFirstClipId() const override;
    CVesmarId GetNextClipId() const override;
    int32_t GetNumberOfClips() const override;
    CVesmarId CreateArrangement() const override;
    CVesmarId GetFirstArrangementId() const override;
    CVesmarId GetNextArrangementId() const override;
    int32_t GetNumberOfArrangements() const override;
    CVesmarId CreateCustomObject() const override;
    CVesmarId GetFirstCustomObjectId() const override;
    CVesmarId GetNextCustomObjectId() const override;
    int32_t GetNumberOfCustomObjects() const override;
};
