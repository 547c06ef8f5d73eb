#pragma once

#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmFileLocator.h"
#include "objectmodel/IVsmExtendableObject.h"
#include "platform/Export.h"

#include <cstdint>

// The project: the root of the tree, holding assets, clips, arrangements and
// custom objects. Creates return the new object's id; each walk of a class
// ends with the null id and is shared by every handle of the project.
class VSM_EXPORT IVsmProject : public virtual IVsmExtendableObject {
public:
    ~IVsmProject() override {}

    // The folder under which the project's media cache is kept.
    virtual void SetProjectFolder(const CVsmFileLocator& folder) = 0;
    virtual const CVsmFileLocator GetProjectFolder() = 0;
    // Makes the next post carry every object the local user created.
    virtual void ForceRefresh() = 0;
    virtual CVsmEditRate GetAudioEditRate() const = 0;
    virtual void SetAudioEditRate(const CVsmEditRate& rate) = 0;
    virtual CVsmEditRate GetMidiEditRate() const = 0;
    virtual void SetMidiEditRate(const CVsmEditRate& rate) = 0;
    virtual CVesmarId CreateAsset() const = 0;
    virtual CVesmarId GetFirstAssetId() const = 0;
    virtual CVesmarId GetNextAssetId() const = 0;
    virtual int32_t GetNumberOfAssets() const = 0;
    virtual CVesmarId CreateClip() const = 0;
    virtual CVesmarId GetFirstClipId() const = 0;
    virtual CVesmarId GetNextClipId() const = 0;
    virtual int32_t GetNumberOfClips() const = 0;
    virtual CVesmarId CreateArrangement() const = 0;
    virtual CVesmarId GetFirstArrangementId() const = 0;
    virtual CVesmarId GetNextArrangementId() const = 0;
    virtual int32_t GetNumberOfArrangements() const = 0;
    virtual CVesmarId CreateCustomObject() const = 0;
    virtual CVesmarId GetFirstCustomObjectId() const = 0;
    virtual CVesmarId GetNextCustomObjectId() const = 0;
    virtual int32_t GetNumberOfCustomObjects() const = 0;
};
