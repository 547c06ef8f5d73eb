// Arbitrary records as a downloaded spool, applied by the data-notification
// command to a facade in a studio and pulled to the end: whatever the records
// hold, the model stays a tree of the library's own classes, the spool file
// goes, and everything is freed with the facade. The host may delete the
// services inside any of its callbacks, the batch's announcements included:
// nothing of them may be touched afterwards.
//
// Input: one byte of flags (bit 0: a project load; bits 1 to 7: the number of
// the host callback in which the host deletes the services, 0 for none), then
// the records, which follow a spool header counting 64 of them.
#include "commands/DataNotificationCmd.h"
#include "commands/IVsmDataNotifications.h"
#include "commands/IVsmNotifications.h"
#include "foundation/SpoolFile.h"
#include "foundation/VsmException.h"
#include "services/VsmServices.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr int32_t kRecordsCounted = 64;
// The pulls of one input; each delivered record takes one.
constexpr int kMaxPulls = 4096;

// A host that counts its callbacks and deletes the services in the one the
// input names.
class DeletingHost : public IVsmNotifications2,
                     public IVsmDataNotifications,
                     public IVsmDataNotifications2 {
public:
    explicit DeletingHost(int deleteAt) : m_deleteAt(deleteAt) {}

    bool ServicesDeleted() const { return m_deleted; }

    void OnBeginDataNotifications(int32_t) override { Called(); }
    void OnEndDataNotifications() override { Called(); }
    void OnSessionDownloadFailed(int32_t) override { Called(); }

#define VSM_FUZZ_HOST(Name)                                                                        \
    void Name(const CVesmarId&, const CVesmarId&) override { Called(); }
    VSM_FUZZ_HOST(OnCreateProjectStart)
    VSM_FUZZ_HOST(OnCreateProjectComplete)
    VSM_FUZZ_HOST(OnUpdateProject)
    VSM_FUZZ_HOST(OnDeleteProject)
    VSM_FUZZ_HOST(OnCreateArrangement)
    VSM_FUZZ_HOST(OnUpdateArrangement)
    VSM_FUZZ_HOST(OnDeleteArrangement)
    VSM_FUZZ_HOST(OnCreateCustomData)
    VSM_FUZZ_HOST(OnUpdateCustomData)
    VSM_FUZZ_HOST(OnDeleteCustomData)
    VSM_FUZZ_HOST(OnCreateAsset)
    VSM_FUZZ_HOST(OnUpdateAsset)
    VSM_FUZZ_HOST(OnDeleteAsset)
    VSM_FUZZ_HOST(OnCreateClip)
    VSM_FUZZ_HOST(OnUpdateClip)
    VSM_FUZZ_HOST(OnDeleteClip)
    VSM_FUZZ_HOST(OnCreateTrack)
    VSM_FUZZ_HOST(OnUpdateTrack)
    VSM_FUZZ_HOST(OnDeleteTrack)
    VSM_FUZZ_HOST(OnCreateClipEvent)
    VSM_FUZZ_HOST(OnUpdateClipEvent)
    VSM_FUZZ_HOST(OnDeleteClipEvent)
    VSM_FUZZ_HOST(OnCreateFade)
    VSM_FUZZ_HOST(OnUpdateFade)
    VSM_FUZZ_HOST(OnDeleteFade)
    VSM_FUZZ_HOST(OnCreateCrossFade)
    VSM_FUZZ_HOST(OnUpdateCrossFade)
    VSM_FUZZ_HOST(OnDeleteCrossFade)
#undef VSM_FUZZ_HOST
    void OnAssetNewRendering(const CVesmarId&, RendClassType) override { Called(); }
    void OnAssetMediaAvailable(const CVesmarId&, RendClassType) override { Called(); }

private:
    void Called() {
        if (++m_calls != m_deleteAt || m_deleted)
            return;
        m_deleted = true;
        delete CVsmServices::GetInstance();
    }

    int m_deleteAt;
    int m_calls = 0;
    bool m_deleted = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    const bool projectLoad = data[0] & 1;
    DeletingHost host(data[0] >> 1);
    std::string path;
    {
        CSpoolFile spool(true);
        path = spool.GetFilename();
        spool.Write(data + 1, 1, static_cast<unsigned>(size - 1));
        spool.SetRecordCount(kRecordsCounted);
        spool.SetKeep(true);
        spool.Close();
    }
    auto* services = new CVsmServices;
    services->SetLocalUser("fuzz", 7);
    services->SetLoggedOn(true);
    services->SetInStudio(true);
    services->SetPostReceiveEnabled(true);
    services->SetNotifications2(&host);
    services->SetDataNotifications(&host);
    services->SetDataNotifications2(&host);
    CDataNotificationCmd(path, projectLoad).Execute();
    if (CSpoolFile::FileExists(path))
        std::abort();
    try {
        for (int pull = 0; pull < kMaxPulls && !host.ServicesDeleted() &&
                           services->ProcessNextDataNotification() > 0;
             ++pull) {
        }
    } catch (const CVsmException&) {
    }
    if (!host.ServicesDeleted())
        delete services;
    else if (CVsmServices::GetInstance())
        std::abort();
    return 0;
}
