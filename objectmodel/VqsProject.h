#pragma once

#include "foundation/VsmFileLocator.h"
#include "objectmodel/VqsExtendableObject.h"

class CVqsArrangement;
class CVqsAsset;
class CVqsClip;
class CVqsCustomObject;

// The root of a project's tree: it holds assets, clips, arrangements and custom
// objects. One project per process is the active one, whose cache folder the
// media use.
class CVqsProject : public CVqsExtendableObject {
public:
    CVqsProject();
    ~CVqsProject() override;

    CId GetClassId() override;
    // A new project is destroyed at once; a posted one gives 0x88040134.
    int32_t Remove() override;
    CVqsObject* GetRoot() override;

    virtual int32_t CreateAsset(CVqsAsset** out);
    // The same as the object the handles deal in.
    int32_t CreateAssetObject(CVqsObject** out);
    virtual int32_t GetFirstAssetId(CId* out);
    virtual int32_t GetNextAssetId(CId* out);
    virtual int32_t GetNumberOfAssets(int32_t* out);
    virtual int32_t CreateClip(CVqsClip** out);
    virtual int32_t GetFirstClipId(CId* out);
    virtual int32_t GetNextClipId(CId* out);
    virtual int32_t GetNumberOfClips(int32_t* out);
    virtual int32_t CreateArrangement(CVqsArrangement** out);
    virtual int32_t GetFirstArrangementId(CId* out);
    virtual int32_t GetNextArrangementId(CId* out);
    virtual int32_t GetNumberOfArrangements(int32_t* out);
    virtual int32_t CreateCustomObject(CVqsCustomObject** out);
    virtual int32_t GetFirstCustomObjectId(CId* out);
    virtual int32_t GetNextCustomObjectId(CId* out);
    virtual int32_t GetNumberOfCustomObjects(int32_t* out);
    virtual int32_t GetProjectFolder(CVsmFileLocator* out);
    // Makes the folder the project's cache folder (its tree made, remembered
    // for the session) and matches every rendering against its locator files.
    // 0x8414010D for null; a folder whose tree cannot be made changes nothing.
    virtual int32_t SetProjectFolder(const CVsmFileLocator* folder);

    // The active project of the process, or null. Making a project active also
    // restores its cache folder.
    static CVqsProject* GetActiveProject();
    static void SetActiveProject(CVqsProject* project);

    bool HasProjectFolder() const { return !m_projectFolder.IsEmpty(); }
    // Set when the project's deletion is queued, so it is queued only once.
    bool IsDeletionQueued() const { return m_deletionQueued; }
    void SetDeletionQueued(bool queued) { m_deletionQueued = queued; }
    // Every asset's renderings take over the cached locators that match.
    void SetUpAssetLocators();

    // Keep the walks valid when a child of the class is destroyed.
    void SkipDestroyedAsset(CVqsObject* asset);
    void SkipDestroyedClip(CVqsObject* clip);
    void SkipDestroyedArrangement(CVqsObject* arrangement);
    void SkipDestroyedCustomObject(CVqsObject* customObject);

private:
    CChildWalk m_assetWalk;
    CChildWalk m_clipWalk;
    CChildWalk m_arrangementWalk;
    CChildWalk m_customObjectWalk;
    CVsmFileLocator m_projectFolder;
    bool m_deletionQueued = false;
};
