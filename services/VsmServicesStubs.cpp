#include "services/VsmServices.h"

#include "services/ServicesCall.h"

// Operations that other parts of the library provide; until then each one
// refuses with 0x84140101.

void CVsmServices::RegisterCustomDataType(const CVesmarId&) {
    NotAvailable("CVsmServices::RegisterCustomDataType");
}

bool CVsmServices::LaunchVesmarControl() {
    NotAvailable("CVsmServices::LaunchVesmarControl");
}

CVesmarId CVsmServices::CreateProject() {
    NotAvailable("CVsmServices::CreateProject");
}

CVesmarId CVsmServices::GetLocalProjectId() {
    NotAvailable("CVsmServices::GetLocalProjectId");
}

CVesmarId CVsmServices::GetStudioProjectId() {
    NotAvailable("CVsmServices::GetStudioProjectId");
}

IVsmObject* CVsmServices::CreateVsmInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateVsmInterface");
}

IVsmProject* CVsmServices::CreateProjectInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateProjectInterface");
}

IVsmAsset* CVsmServices::CreateAssetInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateAssetInterface");
}

IVsmClip* CVsmServices::CreateClipInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateClipInterface");
}

IVsmClipEvent* CVsmServices::CreateClipEventInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateClipEventInterface");
}

IVsmTrack* CVsmServices::CreateTrackInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateTrackInterface");
}

IVsmArrangement* CVsmServices::CreateArrangementInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateArrangementInterface");
}

IVsmCustomObject* CVsmServices::CreateCustomObjectInterface(const CVesmarId&) {
    NotAvailable("CVsmServices::CreateCustomObjectInterface");
}

void CVsmServices::SetNotificationWindow(vsm::platform::WindowHandle, uint32_t) {
    NotAvailable("CVsmServices::SetNotificationWindow");
}

int32_t CVsmServices::GetNumberOfDataNotifications() {
    NotAvailable("CVsmServices::GetNumberOfDataNotifications");
}

int32_t CVsmServices::ProcessNextDataNotification() {
    NotAvailable("CVsmServices::ProcessNextDataNotification");
}

bool CVsmServices::IsLoggedOn() {
    NotAvailable("CVsmServices::IsLoggedOn");
}

bool CVsmServices::InStudio() {
    NotAvailable("CVsmServices::InStudio");
}

bool CVsmServices::IsPosting() {
    NotAvailable("CVsmServices::IsPosting");
}

bool CVsmServices::IsServiceAvailable() {
    NotAvailable("CVsmServices::IsServiceAvailable");
}

int32_t CVsmServices::GetStudioPermissions() {
    NotAvailable("CVsmServices::GetStudioPermissions");
}

CVsmLocation CVsmServices::GetCurrentLocation() {
    NotAvailable("CVsmServices::GetCurrentLocation");
}

void CVsmServices::ReloadProject() {
    NotAvailable("CVsmServices::ReloadProject");
}

void CVsmServices::Pause(bool) {
    NotAvailable("CVsmServices::Pause");
}

void CVsmServices::Post() {
    NotAvailable("CVsmServices::Post");
}

void CVsmServices::CancelPost() {
    NotAvailable("CVsmServices::CancelPost");
}

void CVsmServices::EnablePostReceive() {
    NotAvailable("CVsmServices::EnablePostReceive");
}

void CVsmServices::DisablePostReceive() {
    NotAvailable("CVsmServices::DisablePostReceive");
}

CVesmarId CVsmServices::GetUserId() {
    NotAvailable("CVsmServices::GetUserId");
}

char* CVsmServices::GetUserNameCopy() {
    NotAvailable("CVsmServices::GetUserNameCopy");
}

CVsmUserInfo CVsmServices::GetUserInfo(const CVesmarId&) {
    NotAvailable("CVsmServices::GetUserInfo");
}

void CVsmServices::RemoveLocalUserDataEntry(const CVesmarId&) {
    NotAvailable("CVsmServices::RemoveLocalUserDataEntry");
}

char* CVsmServices::GetSdkVersionCopy() {
    NotAvailable("CVsmServices::GetSdkVersionCopy");
}

bool CVsmServices::IsParent(const CVesmarId&, const CVesmarId&) {
    NotAvailable("CVsmServices::IsParent");
}

bool CVsmServices::IsPaused() {
    NotAvailable("CVsmServices::IsPaused");
}

void CVsmServices::SetLastErrorText(const std::string&) {
    NotAvailable("CVsmServices::SetLastErrorText");
}

int32_t CVsmServices::CleanUpAfterLogOff() {
    NotAvailable("CVsmServices::CleanUpAfterLogOff");
}

int32_t CVsmServices::GetLiveObject(const CId&, CVqsObject**) {
    NotAvailable("CVsmServices::GetLiveObject");
}

CVesmarId CVsmServices::GetVendorProductId() {
    NotAvailable("CVsmServices::GetVendorProductId");
}

std::string CVsmServices::GetVersionString() {
    NotAvailable("CVsmServices::GetVersionString");
}

int32_t CVsmServices::CleanUpAfterLeaveStudio() {
    NotAvailable("CVsmServices::CleanUpAfterLeaveStudio");
}

bool CVsmServices::IsReceivingPosts() {
    NotAvailable("CVsmServices::IsReceivingPosts");
}

void CVsmServices::SetStudioProjectId(const CId&) {
    NotAvailable("CVsmServices::SetStudioProjectId");
}

bool CVsmServices::EnterSession(CVsmSessionInfo*, const CId&) {
    NotAvailable("CVsmServices::EnterSession");
}

int32_t CVsmServices::OnMediaDownloaded(const CId&, RendClassType) {
    NotAvailable("CVsmServices::OnMediaDownloaded");
}

void CVsmServices::ApplyObjectChange(const CId&, const CId&, const CId&, ObjectDownloadType,
                                     CPersistentMemoryBuffer*, bool) {
    NotAvailable("CVsmServices::ApplyObjectChange");
}

void CVsmServices::ApplyNextObjectChange() {
    NotAvailable("CVsmServices::ApplyNextObjectChange");
}

void CVsmServices::RevertCreatePosted() {
    NotAvailable("CVsmServices::RevertCreatePosted");
}

void CVsmServices::NotifyLocator3(const CVsmFileLocator&) {
    NotAvailable("CVsmServices::NotifyLocator3");
}

void CVsmServices::SetLocalUser(const std::string&, int32_t) {
    NotAvailable("CVsmServices::SetLocalUser");
}

bool CVsmServices::RegisterObject(CVqsObject*) {
    NotAvailable("CVsmServices::RegisterObject");
}

bool CVsmServices::UnregisterObject(CId, CVqsObject*) {
    NotAvailable("CVsmServices::UnregisterObject");
}

CVqsObject* CVsmServices::FindLiveObject(CId) {
    NotAvailable("CVsmServices::FindLiveObject");
}

CVqsObject* CVsmServices::FindObject(CId) {
    NotAvailable("CVsmServices::FindObject");
}

int32_t CVsmServices::DeleteAllObjects() {
    NotAvailable("CVsmServices::DeleteAllObjects");
}

void CVsmServices::DeleteChildren(CVqsObject*) {
    NotAvailable("CVsmServices::DeleteChildren");
}

void CVsmServices::CreatePostSpool(CPostSpool*) {
    NotAvailable("CVsmServices::CreatePostSpool");
}

void CVsmServices::CleanUpAfterPost(CPostSpool*) {
    NotAvailable("CVsmServices::CleanUpAfterPost");
}

void CVsmServices::SetActiveProject(const CId&) {
    NotAvailable("CVsmServices::SetActiveProject");
}

void CVsmServices::LoadObject(const CId&, const CId&, CPersistentMemoryBuffer*) {
    NotAvailable("CVsmServices::LoadObject");
}

bool CVsmServices::ObjectExists(const CId&) {
    NotAvailable("CVsmServices::ObjectExists");
}

void CVsmServices::QueueDataNotification(const CDataNotificationRecord&) {
    NotAvailable("CVsmServices::QueueDataNotification");
}

bool CVsmServices::QueueObjectChange(const CId&, const CId&, const CId&, ObjectDownloadType,
                                     const CPersistentMemoryBuffer*) {
    NotAvailable("CVsmServices::QueueObjectChange");
}

bool CVsmServices::HasQueuedProjectChange() {
    NotAvailable("CVsmServices::HasQueuedProjectChange");
}

std::string CVsmServices::MakeCacheFileName(const CId&) {
    NotAvailable("CVsmServices::MakeCacheFileName");
}

void CVsmServices::SetProjectUpdatesMode() {
    NotAvailable("CVsmServices::SetProjectUpdatesMode");
}

void CVsmServices::SetPauseNotificationsMode() {
    NotAvailable("CVsmServices::SetPauseNotificationsMode");
}

void CVsmServices::ReloadProject(CVsmFileLocator, CVesmarId) {
    NotAvailable("CVsmServices::ReloadProject");
}

int32_t CVsmServices::CancelAllRequests() {
    NotAvailable("CVsmServices::CancelAllRequests");
}

void CVsmServices::UseStandardObjects() {
    NotAvailable("CVsmServices::UseStandardObjects");
}

void CVsmServices::UseSessionRequests() {
    NotAvailable("CVsmServices::UseSessionRequests");
}

void CVsmServices::LoadSession(int32_t) {
    NotAvailable("CVsmServices::LoadSession");
}

void CVsmServices::RequestLoadSession4(int32_t, int32_t, int32_t, int32_t, const char*) {
    NotAvailable("CVsmServices::RequestLoadSession4");
}

void CVsmServices::RequestLoadSession3(int32_t, int32_t, const char*) {
    NotAvailable("CVsmServices::RequestLoadSession3");
}

void CVsmServices::RequestLoadSession2(int32_t, int32_t, const char*) {
    NotAvailable("CVsmServices::RequestLoadSession2");
}

void CVsmServices::RequestLoadSession(const char*) {
    NotAvailable("CVsmServices::RequestLoadSession");
}

void CVsmServices::RequestCreateSession(IVsmSessionInfo*, const char*) {
    NotAvailable("CVsmServices::RequestCreateSession");
}

void CVsmServices::RequestEditPermissions(const char*) {
    NotAvailable("CVsmServices::RequestEditPermissions");
}

void CVsmServices::EditSessionPermissions(int32_t) {
    NotAvailable("CVsmServices::EditSessionPermissions");
}

void CVsmServices::EditProjectPermissions(int32_t) {
    NotAvailable("CVsmServices::EditProjectPermissions");
}

IVsmSessionInfo* CVsmServices::GetCurrentSessionInfo() {
    NotAvailable("CVsmServices::GetCurrentSessionInfo");
}

void CVsmServices::RequestVesmarPrefs() {
    NotAvailable("CVsmServices::RequestVesmarPrefs");
}

void CVsmServices::SetCacheFolder(const CVsmFileLocator&) {
    NotAvailable("CVsmServices::SetCacheFolder");
}

void CVsmServices::Reserved(int32_t) {
    NotAvailable("CVsmServices::Reserved");
}

void CVsmServices::SetOwnership(int32_t, const CVesmarId*, const CVesmarId&) {
    NotAvailable("CVsmServices::SetOwnership");
}

void CVsmServices::RequestOwnership(int32_t, const CVesmarId*) {
    NotAvailable("CVsmServices::RequestOwnership");
}

char* CVsmServices::GetLastErrorTextCopy() {
    NotAvailable("CVsmServices::GetLastErrorTextCopy");
}

bool CVsmServices::IsKovaStudioCenter() {
    NotAvailable("CVsmServices::IsKovaStudioCenter");
}

void CVsmServices::SendYoMamasRequest(const char*, int32_t, int32_t, int32_t) {
    NotAvailable("CVsmServices::SendYoMamasRequest");
}

void CVsmServices::ForceQuit() {
    NotAvailable("CVsmServices::ForceQuit");
}
