// Arbitrary records as a downloaded spool, applied by the data-notification
// command to a facade in a studio and pulled to the end: whatever the records
// hold, the model stays a tree of the library's own classes, the spool file
// goes, and everything is freed with the facade.
//
// Input: one byte of flags (bit 0: a project load), then the records, which
// follow a spool header counting 64 of them.
#include "commands/DataNotificationCmd.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    const bool projectLoad = data[0] & 1;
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
    CDataNotificationCmd(path, projectLoad).Execute();
    if (CSpoolFile::FileExists(path))
        std::abort();
    try {
        for (int pull = 0; pull < kMaxPulls && services->ProcessNextDataNotification() > 0; ++pull) {
        }
    } catch (const CVsmException&) {
    }
    delete services;
    return 0;
}
