#pragma once

#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "objectmodel/ServicesErrorId.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>

// What every host operation of the services does on entry and on failure: a
// log scope with the source "API " and the operation's name, that name written
// at level "Verb" with the operation's argument texts, failures thrown (never
// returned) with SERVICES_ERROR_ID as object id and the exception class the
// code selects.
class CServicesCall {
public:
    // name is "CVsmServices::Operation"; arguments follow it in the log line
    // as they are.
    explicit CServicesCall(const char* name, const std::string& arguments = std::string());
    CServicesCall(const CServicesCall&) = delete;
    CServicesCall& operator=(const CServicesCall&) = delete;

private:
    CLogScope m_scope;
};

// Throws the failure with SERVICES_ERROR_ID, where it was detected.
#define VSM_SERVICES_THROW(code, context)                                                          \
    ThrowVsmError((code), SERVICES_ERROR_ID, __LINE__, __FILE__, (context))

// Throws a negative result code of an internal operation; informative codes
// pass.
#define VSM_SERVICES_CHECK(result, context)                                                        \
    do {                                                                                           \
        const int32_t vsmResult_ = (result);                                                       \
        if (vsmResult_ < 0)                                                                        \
            VSM_SERVICES_THROW(vsmResult_, (context));                                             \
    } while (false)

// Runs a host operation's steps: memory refused anywhere in them (a block or
// payload for the control application, a text, a list) reaches the host as
// 0x88140106 under the operation's name, never as a C++ exception of ours.
template <class Steps> decltype(auto) RunServicesCall(const char* context, Steps&& steps) {
    try {
        return std::forward<Steps>(steps)();
    } catch (const std::bad_alloc&) {
        VSM_SERVICES_THROW(VSM_E_OUT_OF_MEMORY, context);
    }
}

// A copy of the text for the host from VsmAllocate; throws 0x88140106 when
// memory runs out.
char* ServicesTextCopy(const std::string& text, const char* context);
