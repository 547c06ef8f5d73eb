/*
 * Funnels property failures into ThrowVsmError, so an exception thrown here names kSourceFile
 * whichever file the caller is in.
 */
#include "persistence/PropertyErrors.h"

#include "foundation/Id.h"
#include "foundation/LogScope.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmException.h"

namespace vsm::propertyerror {

void Throw(int32_t code, const CId& classId, int32_t line, const std::string& context) {
    ThrowVsmError(code, CVesmarId(classId), line, kSourceFile, context.c_str());
}

void LogAndThrow(int32_t code, const CId& classId, int32_t line, const std::string& context,
                 const std::string& logLine) {
    // The line must be written first, because Throw does not return.
    VSM_LOG(LOG_LEVEL_ERROR, logLine);
    Throw(code, classId, line, context);
}

} // namespace vsm::propertyerror
