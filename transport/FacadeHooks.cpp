#include "transport/FacadeHooks.h"
#include "transport/CacheMirrorChoice.h"

#include <atomic>

namespace {

class CAbsentHooks : public IFacadeHooks {};

class CNoCacheMirrors : public ICacheMirrorChoice {
public:
    void Reload() override {}
    Config FindConfigForSession(int32_t) override { return nullptr; }
    Config GetDefaultConfig() override { return nullptr; }
    bool IsWanSessions(Config) override { return false; }
    void AddSessionAndSave(Config, int32_t, const std::string&) override {}
    void SetActive(Config) override {}
    void SetMirrorFolders(const std::string&, const std::string&) override {}
};

CAbsentHooks s_absentHooks;
CNoCacheMirrors s_noCacheMirrors;
std::atomic<IFacadeHooks*> s_hooks{nullptr};
std::atomic<ICacheMirrorChoice*> s_cacheMirrorChoice{nullptr};

} // namespace

IFacadeHooks& FacadeHooks() {
    IFacadeHooks* hooks = s_hooks.load();
    return hooks ? *hooks : s_absentHooks;
}

void SetFacadeHooks(IFacadeHooks* hooks) {
    s_hooks.store(hooks);
}

ICacheMirrorChoice& CacheMirrorChoice() {
    ICacheMirrorChoice* choice = s_cacheMirrorChoice.load();
    return choice ? *choice : s_noCacheMirrors;
}

void SetCacheMirrorChoice(ICacheMirrorChoice* choice) {
    s_cacheMirrorChoice.store(choice);
}
