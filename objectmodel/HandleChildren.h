#pragma once

#include "foundation/Id.h"
#include "foundation/VesmarId.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleProperty.h"

#include <cstdint>

// The create, walk and count operations a handle forwards to its internal
// parent, which must be of the class Parent (0x8414010D otherwise). Creates
// return the new child's id, never a handle.
namespace HandleChildren {

template <class Parent, class Child>
CVesmarId Create(const CVsmObject& handle, const char* name, int32_t (Parent::*create)(Child**)) {
    CChangingHandleCall call(handle, name);
    Parent& parent = VSM_HANDLE_OBJECT(call, Parent);
    Child* made = nullptr;
    const int32_t result = (parent.*create)(&made);
    return HandleProperty::CreatedId(call, result, made);
}

// One step of a walk kept by the parent; its end is the null id. The step
// moves the one position every walker of the parent shares, so it is a change:
// two threads' steps interleave, but neither sees the position half moved.
template <class Parent>
CVesmarId Walk(const CVsmObject& handle, const char* name, int32_t (Parent::*step)(CId*)) {
    CChangingHandleCall call(handle, name);
    Parent& parent = VSM_HANDLE_OBJECT(call, Parent);
    CId id = CId::NoId();
    const int32_t result = (parent.*step)(&id);
    return HandleProperty::WalkStep(call, result, id);
}

template <class Parent>
int32_t Count(const CVsmObject& handle, const char* name, int32_t (Parent::*count)(int32_t*)) {
    CHandleCall call(handle, name);
    Parent& parent = VSM_HANDLE_OBJECT(call, Parent);
    int32_t number = 0;
    VSM_HANDLE_CHECK(call, (parent.*count)(&number));
    return number;
}

} // namespace HandleChildren
