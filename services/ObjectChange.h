#pragma once

#include "commands/CmdServices.h"
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/DataNotificationRecord.h"

#include <cstdint>
#include <memory>

// One downloaded change waiting until the host has been told about it: only
// deletions wait, so that the host can still read the object while it handles
// the deletion.
class CObjectChange {
public:
    // Keeps its own copy of data when there is any.
    CObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                  ObjectDownloadType kind, const CPersistentMemoryBuffer* data);

    const CDataNotificationRecord& GetHead() const { return m_head; }
    ObjectDownloadType GetKind() const { return m_kind; }
    CPersistentMemoryBuffer* GetData() const { return m_data.get(); }

private:
    CDataNotificationRecord m_head;
    ObjectDownloadType m_kind;
    std::unique_ptr<CPersistentMemoryBuffer> m_data;
};
