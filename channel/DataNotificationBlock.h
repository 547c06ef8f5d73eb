#pragma once

#include <string>

class CSpoolFile;
struct CVsmMsg;

// Changes of other users wait in a downloaded spool (400). The block names the
// spool; the file itself stays on disk.
class CDataNotificationBlock {
public:
    CDataNotificationBlock() = default;
    CDataNotificationBlock(const std::string& spoolPath, bool projectLoad)
        : m_spoolPath(spoolPath), m_projectLoad(projectLoad) {}
    explicit CDataNotificationBlock(const CSpoolFile& spool);

    // A copy of the spool file's path.
    std::string GetSpoolFilename() const { return m_spoolPath; }
    // The spool carries a whole project.
    bool IsProjectLoad() const { return m_projectLoad; }

    // A path too long for its field is not announced: the spool is deleted.
    void Send() const;
    // Refuses, besides a malformed block, a path that does not name a spool of
    // the user's private temporary folder (IsPrivateSpoolPath).
    void Initialize(CVsmMsg* block);

private:
    std::string m_spoolPath;
    bool m_projectLoad = false;
};
