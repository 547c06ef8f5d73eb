/*
 * Opens the operation's log scope before writing its name and arguments, so that line falls inside
 * the scope, and copies texts into memory from VsmAllocate.
 */
#include "objectmodel/ServicesCall.h"

#include "foundation/Memory.h"

#include <cstring>

CServicesCall::CServicesCall(const char* name, const std::string& arguments)
    : m_scope(LOG_SOURCE_API, name) {
    VSM_LOG(LOG_LEVEL_VERBOSE, name << arguments);
}

char* ServicesTextCopy(const std::string& text, const char* context) {
    auto* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(text.size() + 1)));
    if (!copy)
        VSM_SERVICES_THROW(VSM_E_OUT_OF_MEMORY, context);
    std::memcpy(copy, text.data(), text.size());
    return copy;
}
