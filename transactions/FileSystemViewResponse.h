#pragma once

#include "transactions/Response.h"

#include <memory>
#include <string>

class CPersistentMemoryBuffer;

// One part of a folder view (a document of nested elements). Execute writes
// the part to the transaction's file: the first part makes the file new, the
// others append to it.
class CFileSystemViewResponse : public CResponse {
public:
    CFileSystemViewResponse();
    ~CFileSystemViewResponse() override;

    void ReadSuccessBody(CStreamMessage* message) override;
    // Throws a text naming the file when it cannot be written.
    void Execute() override;
    // The view is handed on by the transaction once its last part is written.
    bool GathersParts() const override { return true; }
    const CId& GetClassId() const override;

    // Where Execute writes; set by the transaction before.
    void SetFileLocator(const std::string& path) { m_path = path; }
    // Sent with the first part only.
    const std::string& GetViewName() const { return m_viewName; }
    bool IsSecureMode() const { return m_secureMode; }

private:
    int32_t m_viewDataLength = 0;
    std::string m_path;
    std::unique_ptr<CPersistentMemoryBuffer> m_viewData;
    std::string m_viewName;
    bool m_secureMode = false;
};
