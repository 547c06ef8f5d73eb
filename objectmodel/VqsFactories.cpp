#include "objectmodel/VqsFactories.h"

#include "objectmodel/PropertyReadRules.h"

#include "foundation/Factory.h"
#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsCrossFade.h"
#include "objectmodel/VqsCustomObject.h"
#include "objectmodel/VqsFade.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"

#include <array>
#include <memory>

namespace {

constexpr size_t kFactoryCount = 8;

// The factories, kept until the process ends; destroying one takes it off its
// list.
using Factories = std::array<std::unique_ptr<CAbstractFactory>, kFactoryCount>;

template <class T> std::unique_ptr<CAbstractFactory> MakeFactory(const CId& classId) {
    return std::make_unique<CFactory<T>>(classId);
}

} // namespace

void RegisterVqsFactories() {
    // Made once, by the first of the threads that need an object, the others
    // waiting until they stand.
    static const Factories factories = [] {
        InstallPropertyReadRules();
        // In this order: each joins the head of the list, so lookups meet them
        // in reverse.
        return Factories{
            MakeFactory<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT),
            MakeFactory<CVqsClip>(INTERNAL_CLSID_VESMAR_CLIP),
            MakeFactory<CVqsClipEvent>(INTERNAL_CLSID_VESMAR_CLIP_EVENT),
            MakeFactory<CVqsCustomObject>(INTERNAL_CLSID_VESMAR_CUSTOM),
            MakeFactory<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT),
            MakeFactory<CVqsTrack>(INTERNAL_CLSID_VESMAR_TRACK),
            MakeFactory<CVqsFade>(INTERNAL_CLSID_VESMAR_FADE),
            MakeFactory<CVqsCrossFade>(INTERNAL_CLSID_VESMAR_CROSS_FADE),
        };
    }();
}

CVqsObject* CreateVqsObject(const CId& classId) {
    RegisterVqsFactories();
    CDynamic* made = CreateObjectByClassId(classId);
    auto* object = dynamic_cast<CVqsObject*>(made);
    if (!object)
        delete made;
    return object;
}

bool IsVqsClassId(const CId& classId) {
    for (const CId* id : {&INTERNAL_CLSID_VESMAR_ARRANGEMENT, &INTERNAL_CLSID_VESMAR_ASSET,
                          &INTERNAL_CLSID_VESMAR_CLIP, &INTERNAL_CLSID_VESMAR_CLIP_EVENT,
                          &INTERNAL_CLSID_VESMAR_CUSTOM, &INTERNAL_CLSID_VESMAR_PROJECT,
                          &INTERNAL_CLSID_VESMAR_RENDERING, &INTERNAL_CLSID_VESMAR_TRACK,
                          &INTERNAL_CLSID_VESMAR_FADE, &INTERNAL_CLSID_VESMAR_CROSS_FADE}) {
        if (*id == classId)
            return true;
    }
    return false;
}
