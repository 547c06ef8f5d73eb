#pragma once

#include "commands/VsmServicesCmd.h"

#include <string>

class CSpoolFile;

// Changes of other users wait in a downloaded spool (400). The command names
// the spool; the file itself stays on disk.
class CDataNotificationCmd : public CVsmServicesCmd {
public:
    CDataNotificationCmd() = default;
    CDataNotificationCmd(const std::string& spoolPath, bool projectLoad);
    explicit CDataNotificationCmd(const CSpoolFile& spool);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    // Refuses, besides a malformed block, a path that does not name a spool of
    // the user's private temporary folder (IsPrivateSpoolPath).
    void Initialize(CVsmMsg* block) override;

    // A copy of the spool file's path.
    std::string GetSpoolFilename() const { return m_spoolPath; }
    // The spool carries a whole project.
    bool IsProjectLoad() const { return m_projectLoad; }

private:
    std::string m_spoolPath;
    bool m_projectLoad = false;
};
