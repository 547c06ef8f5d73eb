// A host built the way one outside the source tree is: against the installed
// headers and library alone. It checks what crosses the library's boundary:
// exported data, the allocator, a handle class made by the host, and an
// exception thrown inside the library caught here by its class.
#include "apps/Vesmar.h"

#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

constinit const CVesmarId kAssetClass =
    MakeVesmarIdConstant("{5AFAB4C2-AD81-11D2-8FDF-00104BD0F194}");

} // namespace

int main() {
    Check(GetVsmServices() == nullptr, "no services before CreateVsmServices");
    Check(CLSID_VESMAR_ASSET == kAssetClass, "exported class id equals its text");

    char* block = static_cast<char*>(VsmAllocate(16));
    Check(block != nullptr && block[15] == 0, "VsmAllocate gives a zero-filled block");
    Check(VsmDeallocate(block) == nullptr, "VsmDeallocate releases it");

    CVsmAsset asset;
    Check(asset.GetClassId() == CLSID_VESMAR_ASSET, "an asset handle answers its class");
    Check(asset.QueryVsmInterface(IID_VESMAR_ASSET2) != nullptr, "the asset's second version");
    try {
        char* name = asset.GetNameCopy();
        VsmDeallocate(name);
        Check(false, "an unbound handle throws");
    } catch (CVsmLogicException& e) {
        char* context = e.GetContextCopy();
        Check(e.GetVsmErrorType() == VSM_E_OBJECT_NOT_FOUND &&
                  e.GetVesmarId() == SERVICES_ERROR_ID &&
                  std::strcmp(context, "CVsmObject::GetVqsObject") == 0,
              "an unbound handle throws CVsmLogicException 0x88140101");
        VsmDeallocate(context);
    } catch (...) {
        Check(false, "an unbound handle throws CVsmLogicException");
    }

    Check(VsmGetMessageDescriptor() >= 0, "the host loop's descriptor");
    return failures == 0 ? 0 : 1;
}
