/*
 * Implements the project handle as a thin layer over the CVqsProject it refers to. The folder and
 * refresh operations open a call object, resolve the project through it and check the returned
 * status. The edit rates are read and written as properties by id. The child operations give
 * Create, Walk or Count a CVqsProject member function to run. Each operation passes its own name
 * along as text, so a renamed method needs its string changed too.
 */
#include "objectmodel/VsmProject.h"

#include "foundation/Id.h"
#include "foundation/ObjectClassIds.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleChildren.h"
#include "objectmodel/HandleProperty.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsCustomObject.h"
#include "objectmodel/VqsProject.h"
#include "persistence/PropertyIds.h"

using HandleChildren::Count;
using HandleChildren::Create;
using HandleChildren::Walk;

CVsmProject::CVsmProject() {
    LogHandleLifecycle("CVsmProject::CVsmProject", "Constructor");
}

CVsmProject::~CVsmProject() {
    LogHandleLifecycle("CVsmProject::~CVsmProject", "Destructor");
}

const CVesmarId CVsmProject::GetClassId() const {
    return CLSID_VESMAR_PROJECT;
}

void CVsmProject::SetProjectFolder(const CVsmFileLocator& folder) {
    // A changing call, where GetProjectFolder opens a plain one, because this alters the project.
    // It has to exist before the next two lines, since both macros work through it.
    CChangingHandleCall call(*this, "CVsmProject::SetProjectFolder");
    CVqsProject& project = VSM_HANDLE_OBJECT(call, CVqsProject);
    VSM_HANDLE_CHECK(call, project.SetProjectFolder(&folder));
}

// The project fills a local locator through a pointer. The status is checked before the local is
// returned by value, so the caller gets a copy and no reference into the project.
const CVsmFileLocator CVsmProject::GetProjectFolder() {
    CHandleCall call(*this, "CVsmProject::GetProjectFolder");
    CVqsProject& project = VSM_HANDLE_OBJECT(call, CVqsProject);
    CVsmFileLocator folder;
    VSM_HANDLE_CHECK(call, project.GetProjectFolder(&folder));
    return folder;
}

// Sets no value of the project: it only has the object mark itself modified. That still counts as
// a change, hence the changing call.
void CVsmProject::ForceRefresh() {
    CChangingHandleCall call(*this, "CVsmProject::ForceRefresh");
    CVqsProject& project = VSM_HANDLE_OBJECT(call, CVqsProject);
    VSM_HANDLE_CHECK(call, project.MarkMineModified());
}

// Goes by property id and names no CVqsProject, unlike the folder and child operations.
// PROP_EDIT_RATE is also the id under which CVsmTrack keeps its edit rate.
CVsmEditRate CVsmProject::GetAudioEditRate() const {
    return HandleProperty::GetEditRate(*this, "CVsmProject::GetAudioEditRate", PROP_EDIT_RATE);
}

void CVsmProject::SetAudioEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmProject::SetAudioEditRate", PROP_EDIT_RATE, rate);
}

// The MIDI rate has an id of its own, so setting one rate does not overwrite the other. Getter and
// setter must name the same id.
CVsmEditRate CVsmProject::GetMidiEditRate() const {
    return HandleProperty::GetEditRate(*this, "CVsmProject::GetMidiEditRate", PROP_MIDI_EDIT_RATE);
}

void CVsmProject::SetMidiEditRate(const CVsmEditRate& rate) {
    HandleProperty::SetEditRate(*this, "CVsmProject::SetMidiEditRate", PROP_MIDI_EDIT_RATE, rate);
}

// Const because the handle itself does not change; the new asset belongs to the project behind it,
// and the caller gets its id.
CVesmarId CVsmProject::CreateAsset() const {
    return Create(*this, "CVsmProject::CreateAsset", &CVqsProject::CreateAssetObject);
}

CVesmarId CVsmProject::GetFirstAssetId() const {
    return Walk(*this, "CVsmProject::GetFirstAssetId", &CVqsProject::GetFirstAssetId);
}

// Takes no argument and this class has no field for a position, so where the walk stands is kept
// elsewhere. Start with GetFirstAssetId.
CVesmarId CVsmProject::GetNextAssetId() const {
    return Walk(*this, "CVsmProject::GetNextAssetId", &CVqsProject::GetNextAssetId);
}

int32_t CVsmProject::GetNumberOfAssets() const {
    return Count(*this, "CVsmProject::GetNumberOfAssets", &CVqsProject::GetNumberOfAssets);
}

CVesmarId CVsmProject::CreateClip() const {
    return Create(*this, "CVsmProject::CreateClip", &CVqsProject::CreateClip);
}

CVesmarId CVsmProject::GetFirstClipId() const {
    return Walk(*this, "CVsmProject::GetFirstClipId", &CVqsProject::GetFirstClipId);
}

CVesmarId CVsmProject::GetNextClipId() const {
    return Walk(*this, "CVsmProject::GetNextClipId", &CVqsProject::GetNextClipId);
}

int32_t CVsmProject::GetNumberOfClips() const {
    return Count(*this, "CVsmProject::GetNumberOfClips", &CVqsProject::GetNumberOfClips);
}

CVesmarId CVsmProject::CreateArrangement() const {
    return Create(*this, "CVsmProject::CreateArrangement", &CVqsProject::CreateArrangement);
}

CVesmarId CVsmProject::GetFirstArrangementId() const {
    return Walk(*this, "CVsmProject::GetFirstArrangementId", &CVqsProject::GetFirstArrangementId);
}

CVesmarId CVsmProject::GetNextArrangementId() const {
    return Walk(*this, "CVsmProject::GetNextArrangementId", &CVqsProject::GetNextArrangementId);
}

int32_t CVsmProject::GetNumberOfArrangements() const {
    return Count(*this, "CVsmProject::GetNumberOfArrangements",
                 &CVqsProject::GetNumberOfArrangements);
}

// Custom objects follow the pattern of assets, clips and arrangements: a create, a first and next
// walk, and a count, each bound to its own CVqsProject function.
CVesmarId CVsmProject::CreateCustomObject() const {
    return Create(*this, "CVsmProject::CreateCustomObject", &CVqsProject::CreateCustomObject);
}

CVesmarId CVsmProject::GetFirstCustomObjectId() const {
    return Walk(*this, "CVsmProject::GetFirstCustomObjectId", &CVqsProject::GetFirstCustomObjectId);
}

CVesmarId CVsmProject::GetNextCustomObjectId() const {
    return Walk(*this, "CVsmProject::GetNextCustomObjectId", &CVqsProject::GetNextCustomObjectId);
}

int32_t CVsmProject::GetNumberOfCustomObjects() const {
    return Count(*this, "CVsmProject::GetNumberOfCustomObjects",
                 &CVqsProject::GetNumberOfCustomObjects);
}
