/*
 * Decodes the carried identifier buffer for the derived commands, whose Execute stops when it gets
 * false.
 */
#include "commands/OwnershipListCmd.h"

#include "commands/IdListReader.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentMemoryBuffer.h"

bool COwnershipListCmd::ReadIdentifiers(std::vector<CVesmarId>& ids, const char* leftUndone) const {
    CPersistentMemoryBuffer* list = GetIdentifiers();
    if (!list)
        return false;
    // Rewinding first makes a repeated read start over too.
    list->ResetPosition();
    if (ReadIdList(*list, ids))
        return true;
    VSM_LOG(LOG_LEVEL_ERROR, "Malformed identifier list; " << leftUndone);
    return false;
}
