#include "objectmodel/VsmObjectFactories.h"

#include "foundation/Factory.h"
#include "foundation/ObjectClassIds.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmCrossFade.h"
#include "objectmodel/VsmCustomObject.h"
#include "objectmodel/VsmFade.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"

#include <array>
#include <memory>

namespace {

constexpr bool kPublicList = true;

// Kept until the process ends; destroying one takes it off its list.
using Factories = std::array<std::unique_ptr<CAbstractFactory>, 8>;

template <class T> std::unique_ptr<CAbstractFactory> MakeFactory(const CId& classId) {
    return std::make_unique<CFactory<T>>(classId, kPublicList);
}

void RegisterHandleFactories() {
    // Made once, by the first of the host's threads that makes a handle; the
    // others wait until they are there.
    static const Factories factories{
        MakeFactory<CVsmArrangement>(CLSID_VESMAR_ARRANGEMENT),
        MakeFactory<CVsmClip>(CLSID_VESMAR_CLIP),
        MakeFactory<CVsmClipEvent>(CLSID_VESMAR_CLIP_EVENT),
        MakeFactory<CVsmCustomObject>(CLSID_VESMAR_CUSTOM),
        MakeFactory<CVsmProject>(CLSID_VESMAR_PROJECT),
        MakeFactory<CVsmTrack>(CLSID_VESMAR_TRACK),
        MakeFactory<CVsmFade>(CLSID_VESMAR_FADE),
        MakeFactory<CVsmCrossFade>(CLSID_VESMAR_CROSS_FADE),
    };
}

} // namespace

CVsmObject* CreateVsmObject(const CId& classId) {
    RegisterHandleFactories();
    CDynamic* made = CreatePublicObjectByClassId(classId);
    auto* handle = dynamic_cast<CVsmObject*>(made);
    if (!handle)
        delete made;
    return handle;
}
