#pragma once

#include "foundation/ErrorCodes.h"
#include "objectmodel/VqsObject.h"

// Base of every kind that can have children: creates a child by class id and
// hands out the ids of the children one at a time over a walk the kind keeps.
class CVqsExtendableObject : public CVqsObject {
public:
    // Makes an object of the class, attaches it here and marks it new (and
    // modified); 0x8414010D for a null out, 0x88140107 when none was made.
    int32_t CreateChild(const CId& classId, CVqsObject** out);

    // The walks pass over deleted children and hand out the next live child's
    // id; at the end out is the null id and the result 0x40100. The ...OfClass
    // forms stay within the children of that class.
    int32_t GetFirstChildId(CId* out, CChildWalk& walk);
    int32_t GetNextChildId(CId* out, CChildWalk& walk);
    int32_t GetFirstChildIdOfClass(const CId& classId, CId* out, CChildWalk& walk);
    int32_t GetNextChildIdOfClass(const CId& classId, CId* out, CChildWalk& walk);

protected:
    // Makes a child of the kind T (0x88140108 when the made object is not one)
    // after the deleted check and, when checkEdit, the edit check.
    template <class T> int32_t CreateChildOf(const CId& classId, bool checkEdit, T** out);
    // A First or Next walk step with the deleted check; the walk becomes active
    // unless the result is a failure (or markActive is false).
    int32_t WalkStep(const CId* classId, CId* out, CChildWalk& walk, bool first,
                     bool markActive = true);
    // The children of the class, deleted ones included, after the deleted check.
    int32_t CountOf(const CId* classId, int32_t* out);
    // Keeps the walk valid when the child leaves the children.
    void SkipDestroyed(CChildWalk& walk, CVqsObject* child);

private:
    // Passes over deleted children from the walk's step.
    int32_t Walk(const CId* classId, CId* out, CChildWalk& walk, bool first);
};

template <class T>
int32_t CVqsExtendableObject::CreateChildOf(const CId& classId, bool checkEdit, T** out) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (checkEdit) {
        if (const int32_t refused = CheckEdit())
            return refused;
    }
    if (!out)
        return VSM_E_NULL_POINTER;
    CVqsObject* child = nullptr;
    if (const int32_t result = CreateChild(classId, &child))
        return result;
    *out = dynamic_cast<T*>(child);
    return *out ? VSM_OK : VSM_E_CAST;
}
