/*
 * Answers a request for hooks with the installed implementation or, while none is installed, with
 * a static built-in set that makes the downloads and inherits null or false for the rest.
 */
#include "server/FacadeHooks.h"

#include "transactions/DownloadTxn.h"
#include "transactions/TxnHandler.h"

#include <atomic>

namespace {

// The work the server communication's own libraries provide; what lives
// elsewhere answers "absent" until its owner installs hooks.
class CBuiltInHooks : public IFacadeHooks {
public:
    CServerTxn* CreateSessionDownloadTxn() override { return new CDownloadTxn(); }
    bool QueueMediaDownload(CTxnHandler& handler, const CId& asset, const CId& rendering,
                            const CId& media, int32_t renderClass, const std::string& localPath,
                            const std::string& mirrorName, bool encrypted,
                            bool useCacheMirror) override {
        handler.QueueDownload({asset, rendering, media, renderClass, localPath, mirrorName},
                              encrypted, useCacheMirror);
        return true;
    }
};

CBuiltInHooks s_builtInHooks;
std::atomic<IFacadeHooks*> s_hooks{nullptr};

} // namespace

IFacadeHooks& FacadeHooks() {
    // Read once, so that the test and the dereference use the same pointer even when
    // SetFacadeHooks runs in between.
    IFacadeHooks* hooks = s_hooks.load();
    return hooks ? *hooks : s_builtInHooks;
}

IFacadeHooks& BuiltInFacadeHooks() {
    return s_builtInHooks;
}

void SetFacadeHooks(IFacadeHooks* hooks) {
    // A reference handed out earlier still points to the old hooks, which must outlive its use.
    s_hooks.store(hooks);
}
