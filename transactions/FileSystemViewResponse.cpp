/*
 * Reads one part of a folder view into memory, then writes it to the file at m_path, so parts must
 * execute in order with the path set first.
 */
#include "transactions/FileSystemViewResponse.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/ServerMessageClassIds.h"
#include "transactions/BodyLimits.h"
#include "transport/StreamMessage.h"

#include <cstdio>
#include <stdexcept>

CFileSystemViewResponse::CFileSystemViewResponse()
    : m_viewData(std::make_unique<CPersistentMemoryBuffer>(kMessageStoreGrowth)) {}

CFileSystemViewResponse::~CFileSystemViewResponse() = default;

void CFileSystemViewResponse::ReadSuccessBody(CStreamMessage* message) {
    if (GetMsgNum() == 1) {
        m_viewName = message->GetStringProperty("ViewName");
        m_secureMode = message->GetBoolProperty("SecureMode");
    }
    m_viewDataLength = message->ReadBodyInt32();
    // Checked before the read, since the length comes from the message itself.
    RequireBodyItems(*message, m_viewDataLength, 1);
    message->ReadBodyToStore(m_viewData.get(), m_viewDataLength);
}

void CFileSystemViewResponse::Execute() {
    const bool first = GetMsgNum() == 1;
    std::unique_ptr<FILE, decltype(&std::fclose)> file(
        std::fopen(m_path.c_str(), first ? "wb" : "ab"), &std::fclose);
    const size_t size = static_cast<size_t>(m_viewData->GetSize());
    // An empty part skips fwrite and still succeeds. The flush brings out buffered write errors
    // here, because the result of the closing fclose is discarded.
    if (!file || (size > 0 && std::fwrite(m_viewData->GetBuffer(), 1, size, file.get()) != size) ||
        std::fflush(file.get()) != 0)
        throw std::runtime_error("Writing to file " + m_path);
}

const CId& CFileSystemViewResponse::GetClassId() const {
    return CLSID_FILE_SYSTEM_VIEW_RESPONSE;
}
