#include "transport/FacadeHooks.h"

#include "persistence/PostSpool.h"
#include "transactions/PostTxn.h"

#include <atomic>
#include <memory>

namespace {

// The work the server communication's own libraries provide; what lives
// elsewhere answers "absent" until its owner installs hooks.
class CBuiltInHooks : public IFacadeHooks {
public:
    CServerTxn* CreatePostTxn(CPostSpool* spool, bool encrypted, const std::string& comment,
                              bool useCacheMirror) override {
        return new CPostTxn(std::unique_ptr<CPostSpool>(spool), encrypted, comment, useCacheMirror);
    }
};

CBuiltInHooks s_builtInHooks;
std::atomic<IFacadeHooks*> s_hooks{nullptr};

} // namespace

IFacadeHooks& FacadeHooks() {
    IFacadeHooks* hooks = s_hooks.load();
    return hooks ? *hooks : s_builtInHooks;
}

void SetFacadeHooks(IFacadeHooks* hooks) {
    s_hooks.store(hooks);
}
