#include "services/VsmServices.h"

#include "persistence/PostSpool.h"
#include "services/ServicesCall.h"

// Operations that other parts of the library provide. Until then a host
// operation refuses with 0x84140101, and an internal one logs and does nothing.

void CVsmServices::RegisterCustomDataType(const CVesmarId&) {
    NotAvailable("CVsmServices::RegisterCustomDataType");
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

int32_t CVsmServices::GetStudioPermissions() {
    NotAvailable("CVsmServices::GetStudioPermissions");
}

CVsmLocation CVsmServices::GetCurrentLocation() {
    NotAvailable("CVsmServices::GetCurrentLocation");
}

CVsmUserInfo CVsmServices::GetUserInfo(const CVesmarId&) {
    NotAvailable("CVsmServices::GetUserInfo");
}

char* CVsmServices::GetSdkVersionCopy() {
    NotAvailable("CVsmServices::GetSdkVersionCopy");
}

bool CVsmServices::IsParent(const CVesmarId&, const CVesmarId&) {
    NotAvailable("CVsmServices::IsParent");
}

int32_t CVsmServices::CleanUpAfterLogOff() {
    InternalNotAvailable("CVsmServices::CleanUpAfterLogOff");
    return VSM_OK;
}

int32_t CVsmServices::CleanUpAfterLeaveStudio() {
    InternalNotAvailable("CVsmServices::CleanUpAfterLeaveStudio");
    return VSM_OK;
}

void CVsmServices::SetStudioProjectId(const CId&) {
    InternalNotAvailable("CVsmServices::SetStudioProjectId");
}

bool CVsmServices::EnterSession(CVsmSessionInfo*, const CId&) {
    InternalNotAvailable("CVsmServices::EnterSession");
    return false;
}

int32_t CVsmServices::OnMediaDownloaded(const CId&, RendClassType) {
    InternalNotAvailable("CVsmServices::OnMediaDownloaded");
    return VSM_E_NOT_IMPLEMENTED;
}

void CVsmServices::NotifyLocator3(const CVsmFileLocator&) {
    InternalNotAvailable("CVsmServices::NotifyLocator3");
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

void CVsmServices::RequestVesmarPrefs() {
    NotAvailable("CVsmServices::RequestVesmarPrefs");
}

void CVsmServices::SetCacheFolder(const CVsmFileLocator&) {
    NotAvailable("CVsmServices::SetCacheFolder");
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
