/*
 * Creates children through the factories and hands out their ids one at a time. First and next
 * calls alike end in one step that filters out deleted children and keeps its position in the
 * caller's walk. The guarded form also marks the walk active, and only an active walk is moved on
 * when a child is destroyed.
 */
#include "objectmodel/VqsExtendableObject.h"

#include "foundation/ErrorCodes.h"
#include "objectmodel/VqsFactories.h"

int32_t CVqsExtendableObject::CreateChild(const CId& classId, CVqsObject** out) {
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsObject* child = CreateVqsObject(classId);
    if (!child)
        return VSM_E_CREATE_OBJECT;
    child->SetParent(this);
    child->MarkNew();
    *out = child;
    return VSM_OK;
}

int32_t CVqsExtendableObject::Walk(const CId* classId, CId* out, CChildWalk& walk, bool first) {
    CChildList& children = GetChildren();
    CVqsObject* child =
        first ? walk.StepFirst(children, classId) : walk.StepNext(children, classId);
    // With children A and B deleted and C live, a first step lands on A, the loop steps twice and
    // C's id is handed out.
    while (child && child->IsFlaggedDeleted())
        child = walk.StepNext(children, classId);
    if (!child) {
        *out = CId::NoId();
        return VSM_S_END_OF_LIST;
    }
    return child->GetVesmarIdProperty(PROP_OBJECT_ID, out);
}

int32_t CVqsExtendableObject::GetFirstChildId(CId* out, CChildWalk& walk) {
    return Walk(nullptr, out, walk, true);
}

int32_t CVqsExtendableObject::GetNextChildId(CId* out, CChildWalk& walk) {
    return Walk(nullptr, out, walk, false);
}

int32_t CVqsExtendableObject::GetFirstChildIdOfClass(const CId& classId, CId* out,
                                                     CChildWalk& walk) {
    return Walk(&classId, out, walk, true);
}

int32_t CVqsExtendableObject::GetNextChildIdOfClass(const CId& classId, CId* out,
                                                    CChildWalk& walk) {
    return Walk(&classId, out, walk, false);
}

int32_t CVqsExtendableObject::WalkStep(const CId* classId, CId* out, CChildWalk& walk, bool first,
                                       bool markActive) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    const int32_t result = Walk(classId, out, walk, first);
    // The end-of-list code 0x40100 is positive, so reaching the end activates the walk too;
    // failure codes are negative as int32_t and do not.
    if (result >= 0 && markActive)
        walk.SetActive();
    return result;
}

int32_t CVqsExtendableObject::CountOf(const CId* classId, int32_t* out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    *out = classId ? CountChildren(*classId) : CountChildren();
    return VSM_OK;
}

void CVqsExtendableObject::SkipDestroyed(CChildWalk& walk, CVqsObject* child) {
    if (!walk.IsActive())
        return;
    CChildList& children = GetChildren();
    const auto entry = FindChildEntry(child);
    // A child entered under another parent, or under none, yields the end and leaves the walk
    // where it is.
    if (entry != children.end())
        walk.Skip(children, entry);
}
