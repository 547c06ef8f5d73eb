/*
 * Fills a change's notification record with its three ids; without data, GetData gives null.
 */
#include "services/ObjectChange.h"

CObjectChange::CObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                             ObjectDownloadType kind, const CPersistentMemoryBuffer* data)
    : m_kind(kind) {
    m_head.m_objectId = objectId;
    m_head.m_classId = classId;
    m_head.m_parentId = parentId;
    if (data)
        m_data = std::make_unique<CPersistentMemoryBuffer>(*data);
}
