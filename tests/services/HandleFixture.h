#pragma once

// Handles made as the services make them (CreateVsmObject, then SetObjectId) on
// internal objects of a logged-on facade, and the failures they throw.

#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/VsmException.h"
#include "objectmodel/VqsObject.h"
#include "objectmodel/VsmObject.h"
#include "objectmodel/VsmObjectFactories.h"
#include "persistence/PropertyIds.h"
#include "tests/services/FacadeFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

namespace vsm::test {

// What a call threw: code, class, object id and context.
struct Thrown {
    int32_t code = 0;
    std::string kind;
    CVesmarId objectId = CVesmarId(0, 0, 0, 0);
    std::string context;
};

inline Thrown Describe(const CVsmException& failure, const char* kind) {
    CVsmAllocHolder context(failure.GetContextCopy());
    return {failure.GetVsmErrorType(), kind, failure.GetVesmarId(),
            static_cast<const char*>(context.Get())};
}

inline Thrown Catch(const std::function<void()>& call) {
    try {
        call();
    } catch (const CVsmLogicException& failure) {
        return Describe(failure, "Logic");
    } catch (const CVsmInternalException& failure) {
        return Describe(failure, "Internal");
    } catch (const CVsmNonFatalException& failure) {
        return Describe(failure, "NonFatal");
    } catch (const CVsmFatalException& failure) {
        return Describe(failure, "Fatal");
    }
    return Thrown();
}

class HandleTest : public FacadeTest {
protected:
    // A handle of the object's own kind.
    template <class T> std::unique_ptr<T> HandleOf(CVqsObject* object) {
        return HandleAs<T>(object, object->GetClassId());
    }
    // A handle of the given kind, bound to any object.
    template <class T> std::unique_ptr<T> HandleAs(CVqsObject* object, const CId& classId) {
        std::unique_ptr<CVsmObject> handle(CreateVsmObject(classId));
        EXPECT_NE(handle, nullptr);
        handle->SetObjectId(object->GetObjectId());
        auto* typed = dynamic_cast<T*>(handle.get());
        EXPECT_NE(typed, nullptr);
        handle.release();
        return std::unique_ptr<T>(typed);
    }
    // Marks the object as made by another user.
    static void OwnedByOther(CVqsObject* object) {
        object->CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, kOtherUser));
    }
};

} // namespace vsm::test
