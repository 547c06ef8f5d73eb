#pragma once

#include "channel/DataNotificationBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// Changes of other users wait in a downloaded spool (400). The command names
// the spool; the file itself stays on disk.
class CDataNotificationCmd : public CVsmServicesCmd {
public:
    CDataNotificationCmd() = default;
    CDataNotificationCmd(const std::string& spoolPath, bool projectLoad)
        : m_block(spoolPath, projectLoad) {}
    explicit CDataNotificationCmd(const CSpoolFile& spool) : m_block(spool) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    // Refuses, besides a malformed block, a path that does not name a spool of
    // the user's private temporary folder (IsPrivateSpoolPath).
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    // A copy of the spool file's path.
    std::string GetSpoolFilename() const { return m_block.GetSpoolFilename(); }
    // The spool carries a whole project.
    bool IsProjectLoad() const { return m_block.IsProjectLoad(); }

private:
    CDataNotificationBlock m_block;
};
