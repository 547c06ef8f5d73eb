#pragma once

#include <string>

class CResponse;
class IServerCommunication;

// The file a folder view's parts land in: private and temporary, with the
// name and secure flag of the view's first part. It is removed when it goes
// unless it was handed on: the browser that parses it owns it from then on.
class CFolderViewFile {
public:
    CFolderViewFile() = default;
    ~CFolderViewFile();
    CFolderViewFile(const CFolderViewFile&) = delete;
    CFolderViewFile& operator=(const CFolderViewFile&) = delete;

    // Makes the file, empty and private; should that fail there is no file
    // and the first part fails to be written.
    void Create();
    const std::string& GetPath() const { return m_path; }
    // Points a view part at the file; takes the first part's name and flag.
    // Other responses are left alone.
    void Take(CResponse* response);
    // Reports the view with its file, which then stays.
    void HandOn(IServerCommunication* communication);
    void Remove();

private:
    std::string m_path;
    std::string m_viewName;
    bool m_secure = false;
    bool m_handedOn = false;
};
