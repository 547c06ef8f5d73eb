// What a post carries: one record per new, changed or deleted object of the
// active project, depth first, the media of renderings due for upload after
// their rendering, and the removal of the media that went with deleted assets
// and renderings last. After a successful post the same records settle the
// objects they name.
#include "services/VsmServices.h"

#include "commands/IEventQueueHandler.h"
#include "foundation/ErrorCodes.h"
#include "foundation/InternalClassIds.h"
#include "foundation/LogScope.h"
#include "foundation/MediaClassId.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmException.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsProject.h"
#include "persistence/MediaUploadDescriptor.h"
#include "persistence/PostSpool.h"
#include "services/PropertyText.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Growth step of the buffer an object's stream is written into.
constexpr int32_t kObjectStreamGrowth = 8192;
// Bit 0 of the asset flags: the asset only carries media to post, and leaves
// the local project once that is posted.
constexpr int32_t kFlaggedAssetBit = 1;
// The flags word of a media record written for a flagged asset.
constexpr uint32_t kFlaggedMediaRecord = 1;

bool IsFlaggedAsset(CVqsObject* object) {
    int32_t flags = 0;
    return !object->IsFlaggedDeleted() &&
           object->CPersistent::GetInt32Property(PROP_ASSET_FLAGS, &flags) == VSM_OK &&
           (flags & kFlaggedAssetBit) != 0;
}

// The part of a path after its last separator, "/" or "\" (the whole path
// when there is none): the poster's folders are nobody else's business.
std::string LastComponent(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The texts, date-times, flags and ids of a 'C' or 'U' record.
void FillObjectFields(CVqsObject* object, CSpoolObject& record) {
    record.m_name = ReadTextProperty(*object, PROP_NAME);
    record.m_comment = ReadTextProperty(*object, PROP_COMMENT);
    object->CPersistent::GetDateTimeProperty(PROP_CREATION_DATE_TIME, &record.m_creationTime);
    object->CPersistent::GetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME,
                                             &record.m_modificationTime);
    int32_t assetFlags = 0;
    if (object->CPersistent::GetInt32Property(PROP_ASSET_FLAGS, &assetFlags) == VSM_OK)
        record.m_flags = static_cast<uint32_t>(assetFlags);
    object->CPersistent::GetVesmarIdProperty(PROP_CREATOR_PRODUCT_ID, &record.m_productId);
    if (record.m_classId == INTERNAL_CLSID_VESMAR_CUSTOM)
        object->CPersistent::GetVesmarIdProperty(PROP_DATA_TYPE, &record.m_dataType);
}

} // namespace

CVqsProject* CVsmServices::GetPostableProject() {
    if (!IsReceivingPosts())
        return nullptr;
    // A new project the host removes on another thread is not destroyed
    // while read; the post's walk holds a change section over its use.
    const CObjectRegistry::ReadSection reading;
    CVqsProject* project = CVqsProject::GetActiveProject();
    if (project && project->IsFlaggedDeleted())
        return nullptr;
    return project;
}

int32_t CVsmServices::CreatePostSpool(CPostSpool* spool) {
    // The host's handle calls on other threads wait until the walk is done: it
    // reads and marks every object and destroys some, so a read section would
    // neither keep a setter out nor let the walk destroy (the registry's rule).
    // Nothing here calls into the host.
    const CObjectRegistry::ChangeSection walking;
    int32_t result = VSM_OK;
    try {
        // One buffer serves every object's stream in turn: the record is
        // written before the next object uses it.
        CPersistentMemoryBuffer stream(kObjectStreamGrowth);
        result = CreatePostSpoolFromObject(spool, GetPostableProject(), stream);
    } catch (...) {
        // The media gathered so far belong to no post: the next one must not
        // name their removal.
        m_mediaMap.clear();
        throw;
    }
    if (result != VSM_OK) {
        m_mediaMap.clear();
        return result;
    }
    return WriteDeletedMediaRecords(spool);
}

int32_t CVsmServices::CreatePostSpoolFromObject(CPostSpool* spool, CVqsObject* object,
                                                CPersistentMemoryBuffer& stream) {
    if (!object)
        return VSM_OK;
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::CreatePostSpoolFromObject");
    // Removed while its creation was posted, and that post failed: the server
    // never had it, so it goes without a record.
    bool isNew = false;
    object->IsNew(&isNew);
    if (isNew && object->IsFlaggedDeleted()) {
        delete object;
        return VSM_OK;
    }
    const CId classId = object->GetClassId();
    bool modified = false;
    if (object->IsModified(&modified, false) == VSM_OK && modified && VerifyOkToBroadcast(object)) {
        if (classId == INTERNAL_CLSID_VESMAR_ASSET && DropUnavailablePostFlags(object)) {
            CDataNotificationRecord update;
            update.m_objectId = object->GetObjectId();
            update.m_classId = INTERNAL_CLSID_VESMAR_ASSET;
            update.m_parentId =
                object->GetParent() ? object->GetParent()->GetObjectId() : CId::NoId();
            update.m_type = DATA_UPDATE;
            QueueDataNotification(update);
            if (IEventQueueHandler* handler = IEventQueueHandler::GetEventQueueHandler())
                handler->SendDataNotifications();
        }
        CSpoolObject record;
        record.m_classId = classId;
        record.m_objectId = object->GetObjectId();
        record.m_parentId = object->GetParent() ? object->GetParent()->GetObjectId() : CId::NoId();
        if (isNew) {
            record.m_type = DATA_CREATE_START;
            object->MarkCreatePosted();
        } else if (object->IsFlaggedDeleted()) {
            record.m_type = DATA_DELETE;
            if (auto* asset = dynamic_cast<CVqsAsset*>(object))
                RememberAssetMedia(asset);
            else if (auto* rendering = dynamic_cast<CVqsRendering*>(object))
                RememberRenderingMedia(rendering);
        } else {
            record.m_type = DATA_UPDATE;
        }
        if (record.m_type != DATA_DELETE) {
            stream.Truncate(0);
            stream.ResetPosition();
            object->PreSave();
            object->SaveToStore(&stream);
            object->PostSave();
            FillObjectFields(object, record);
            record.m_data = &stream;
        }
        if (const int32_t result = spool->WriteRecord(record); result != VSM_OK) {
            VSM_LOG(LOG_LEVEL_ERROR, "Record of object " << record.m_objectId.ToString()
                                                         << " not written, error = " << result);
            return result;
        }
    }

    if (auto* rendering = dynamic_cast<CVqsRendering*>(object);
        rendering && rendering->IsMediaPostDue()) {
        CId owner = CId::NoId();
        if (rendering->GetOwnerId(&owner) == VSM_OK && owner == CId(GetUserId())) {
            if (const int32_t result = AddMediaPostRecord(spool, rendering, false))
                return result;
        }
    }

    if (object->IsFlaggedDeleted())
        return VSM_OK;
    // Flagged assets first: only their media is posted; they leave the
    // project after the post succeeded.
    std::vector<CVqsObject*> children;
    std::vector<CVqsObject*> flagged;
    CVqsObject::ChildPosition position;
    for (CVqsObject* child = object->GetFirstChild(&position); child;
         child = object->GetNextChild(&position))
        (IsFlaggedAsset(child) ? flagged : children).push_back(child);
    for (CVqsObject* asset : flagged) {
        if (const int32_t result = PostFlaggedAssetMedia(spool, asset))
            return result;
    }
    for (CVqsObject* child : children) {
        if (const int32_t result = CreatePostSpoolFromObject(spool, child, stream))
            return result;
    }
    return VSM_OK;
}

bool CVsmServices::VerifyOkToBroadcast(CVqsObject* object) {
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::VerifyOkToBroadcast");
    if (dynamic_cast<CVqsProject*>(object) && object->IsFlaggedDeleted()) {
        if (GetStudioPermissions() < 0)
            return true;
        VSM_LOG(LOG_LEVEL_ERROR,
                "Project flagged as deleted but local user does not have permissions");
    }
    // The same holder rule as the edit check: what the local user may change
    // he may post.
    const CId owner = object->GetEditHolder();
    const CId user(GetUserId());
    if (owner != user) {
        VSM_LOG(LOG_LEVEL_ERROR,
                "Object: " << object->GetObjectId().ToString()
                           << "flagged as modified is not owned by local user: " << user.ToString()
                           << ". Owned by user: " << owner.ToString() << ".");
        return false;
    }
    return true;
}

bool CVsmServices::DropUnavailablePostFlags(CVqsObject* object) {
    auto* asset = dynamic_cast<CVqsAsset*>(object);
    int32_t flags = 0;
    if (!asset || asset->CPersistent::GetInt32Property(PROP_POST_FLAGS, &flags) != VSM_OK)
        return false;
    int32_t kept = flags;
    for (RendClassType renderClass = ASSET_SOURCE_REND_CLASS;
         renderClass <= ASSET_NO_LOSS_REND_CLASS; ++renderClass) {
        const int32_t bit = 1 << (renderClass - 1);
        if ((flags & bit) == 0)
            continue;
        const RendStateType state = renderClass == ASSET_SOURCE_REND_CLASS
                                        ? ASSET_DECOMPRESSED_REND_STATE
                                        : ASSET_COMPRESSED_REND_STATE;
        bool local = false;
        if (asset->IsMediaLocal(renderClass, state, &local) == VSM_OK && local)
            continue;
        // A rendering that never stored "media posted" (one a compression
        // made) never had its media posted.
        CVqsRendering* rendering = asset->GetRendering(renderClass);
        bool posted = false;
        if (rendering &&
            rendering->CPersistent::GetBoolProperty(PROP_MEDIA_POSTED, &posted) >= VSM_OK &&
            !posted)
            kept &= ~bit;
    }
    if (kept == flags)
        return false;
    asset->SetInt32Property(PROP_POST_FLAGS, kept);
    return true;
}

int32_t CVsmServices::AddMediaPostRecord(CPostSpool* spool, CVqsRendering* rendering,
                                         bool flaggedAsset) {
    CSpoolObject record;
    record.m_objectId = rendering->GetMediaId();
    record.m_classId = CLSID_MEDIA;
    record.m_parentId = rendering->GetObjectId();
    record.m_value = rendering->GetRendClass();
    bool fileBased = true;
    if (CVqsObject* asset = rendering->GetParent();
        !asset || asset->CPersistent::GetBoolProperty(PROP_IS_FILE_BASED, &fileBased) != VSM_OK)
        fileBased = true;
    if (fileBased) {
        record.m_type = DATA_SPOOL_MEDIA_FILE;
        record.m_flags = flaggedAsset ? kFlaggedMediaRecord : 0;
    } else {
        record.m_type = DATA_SPOOL_MEDIA_INLINE;
        rendering->GetMediaDate(&record.m_creationTime, false);
        record.m_modificationTime = record.m_creationTime;
        record.m_productId = GetVendorProductId();
    }
    const std::unique_ptr<CMediaUploadDescriptor> descriptor(rendering->CreateUploadDescriptor());
    record.m_mediaFilePath = descriptor ? descriptor->GetFilePath() : std::string();
    record.m_mediaFileName = LastComponent(record.m_mediaFilePath);
    record.m_cacheFileName = MakeCacheFileName(rendering->GetObjectId());
    if (!record.m_objectId || !CPersistentFile::FileExists(record.m_mediaFilePath)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Rendering not queued for post...");
        VSM_LOG(LOG_LEVEL_ERROR, "Invalid rendering ID = " << rendering->GetObjectId().ToString());
        VSM_LOG(LOG_LEVEL_ERROR, "Media ID             = " << record.m_objectId.ToString());
        VSM_LOG(LOG_LEVEL_ERROR, "Source file name     = " << record.m_mediaFilePath);
        return VSM_OK;
    }
    const int32_t result = spool->WriteRecord(record);
    if (result != VSM_OK)
        VSM_LOG(LOG_LEVEL_ERROR, "Media record of rendering "
                                     << rendering->GetObjectId().ToString()
                                     << " not written, error = " << result);
    return result;
}

int32_t CVsmServices::PostFlaggedAssetMedia(CPostSpool* spool, CVqsObject* asset) {
    CVqsObject::ChildPosition position;
    auto* rendering = dynamic_cast<CVqsRendering*>(asset->GetFirstChild(&position));
    if (!rendering)
        return VSM_OK;
    if (const int32_t result = AddMediaPostRecord(spool, rendering, true))
        return result;
    asset->CleanUpAfterBroadcast();
    rendering->CleanUpAfterBroadcast();
    return VSM_OK;
}

void CVsmServices::RememberAssetMedia(CVqsAsset* asset) {
    for (RendClassType renderClass = ASSET_SOURCE_REND_CLASS;
         renderClass <= ASSET_NO_LOSS_REND_CLASS; ++renderClass) {
        if (CVqsRendering* rendering = asset->FindRenderingIncludingDeleted(renderClass))
            RememberRenderingMedia(rendering);
    }
}

void CVsmServices::RememberRenderingMedia(CVqsRendering* rendering) {
    const CId mediaId = rendering->GetMediaId();
    const RendClassType renderClass = rendering->GetRendClass();
    if (!!mediaId && renderClass != ASSET_UNDEFINED_REND_CLASS)
        m_mediaMap[mediaId] = renderClass;
}

int32_t CVsmServices::WriteDeletedMediaRecords(CPostSpool* spool) {
    // The map goes in any case: it is empty outside CreatePostSpool.
    const std::map<CId, int32_t> media = std::move(m_mediaMap);
    m_mediaMap.clear();
    for (const auto& [mediaId, renderClass] : media) {
        CSpoolObject record;
        record.m_objectId = mediaId;
        record.m_type = DATA_SPOOL_MEDIA_REMOVAL;
        record.m_value = renderClass;
        if (const int32_t result = spool->WriteRecord(record))
            return result;
    }
    return VSM_OK;
}

void CVsmServices::CleanUpAfterPost(CPostSpool* posted) {
    const std::unique_ptr<CPostSpool> spool(posted);
    CLogScope scope(LOG_SOURCE_VQSV, "CVsmServices::CleanUpAfterPost");
    std::vector<CVesmarId> created;
    {
        // The posted objects are settled and destroyed while the host's
        // handle calls on other threads wait; the ownership message below,
        // which waits for the control application, goes after.
        const CObjectRegistry::ChangeSection settling;
        CVqsProject* project = CVqsProject::GetActiveProject();
        if (!project) {
            m_studioProjectId = CId::NoId();
            return;
        }
        if (!project->IsFlaggedDeleted())
            m_studioProjectId = project->GetObjectId();
        spool->BeginReadRecords();
        CSpoolObject record;
        while (spool->HasMoreRecords() && spool->ReadRecord(record) == VSM_OK) {
            switch (record.m_type) {
            case DATA_DELETE: {
                // A download may have brought the id back meanwhile: only the
                // deleted object that was posted goes.
                const auto [first, last] = GetObjectRegistry().equal_range(record.m_objectId);
                const auto posted = std::find_if(first, last, [](const auto& entry) {
                    return entry.second->IsFlaggedDeleted();
                });
                if (posted != last)
                    delete posted->second;
                break;
            }
            case DATA_SPOOL_MEDIA_FILE:
            case DATA_SPOOL_MEDIA_INLINE: {
                // A flagged asset leaves the project once its media is posted.
                CVqsObject* rendering = FindLiveObject(record.m_parentId);
                CVqsObject* asset = rendering ? rendering->GetParent() : nullptr;
                if (asset && IsFlaggedAsset(asset))
                    delete asset;
                break;
            }
            case DATA_SPOOL_MEDIA_REMOVAL:
                break;
            default:
                // An object removed while its creation or update was posted
                // is settled too: its deletion goes with the next post.
                if (CVqsObject* object = FindPostedObject(record.m_objectId)) {
                    bool isNew = false;
                    object->IsNew(&isNew);
                    if (isNew && object->GetClassId() != INTERNAL_CLSID_VESMAR_RENDERING)
                        created.push_back(CVesmarId(object->GetObjectId()));
                    object->CleanUpAfterBroadcast();
                } else {
                    VSM_LOG(LOG_LEVEL_ERROR,
                            "Object id " << record.m_objectId.ToString() << " class id "
                                         << record.m_classId.ToString() << " does not exist.");
                }
            }
            record = CSpoolObject();
        }
    }
    // The local user takes every object it created in this post.
    if (!created.empty() && m_notifications4) {
        try {
            SetOwnership(static_cast<int32_t>(created.size()), created.data(),
                         CVesmarId(0, 0, 0, static_cast<uint32_t>(m_localUserNumber)));
        } catch (const CVsmException& failure) {
            VSM_LOG(LOG_LEVEL_ERROR,
                    "Taking the created objects failed, error = " << failure.GetVsmErrorType());
        }
    }
    if (!CVqsProject::GetActiveProject())
        m_studioProjectId = CId::NoId();
}

CVqsObject* CVsmServices::FindPostedObject(const CId& id) {
    if (CVqsObject* live = FindLiveObject(id))
        return live;
    return FindObject(id);
}

bool CVsmServices::IsPostedSpoolPair(const std::string& changeSpoolPath,
                                     const std::string& mediaSpoolPath) const {
    return !m_postedChangeSpool.empty() && changeSpoolPath == m_postedChangeSpool &&
           mediaSpoolPath == m_postedMediaSpool;
}

void CVsmServices::ForgetPostedSpools() {
    m_postedChangeSpool.clear();
    m_postedMediaSpool.clear();
}
