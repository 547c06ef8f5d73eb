#pragma once

#include "control/sessions/VsmNode.h"

// A project folder of the server's root: its name, owner, dates, notes and
// the logged-on user's rights on it. Its display name carries " (Public)" or,
// for another user's private folder, " (creator)".
class CVsmProjectFolder final : public CVsmNode {
public:
    CVsmProjectFolder();

    void SetProperties(const NodeAttributes& attributes) override;
    int32_t GetNodeType() const override { return m_nodeType; }
    const std::string& GetName() const override { return m_name; }
    int32_t GetId() const override { return m_id; }
    std::string GetCreatorName() const override { return m_creatorName; }
    struct tm GetCreationDate() const override {
        return m_creationDate;
    }
    struct tm GetLastModDate() const override {
        return m_lastModDate;
    }
    std::string GetNotes() const override { return m_notes; }
    bool IsPublic() const override { return m_public; }
    bool CanRead() const override { return m_read; }
    bool CanWrite() const override { return m_write; }
    bool CanDelete() const override { return m_delete; }
    bool CanCreate() const override { return m_create; }
    bool IsKova() const override { return m_isKova; }
    CId GetClassId() const override;

private:
    std::string m_name;
    int32_t m_id = 0;
    std::string m_creatorName;
    struct tm m_creationDate {};
    struct tm m_lastModDate {};
    std::string m_notes;
    bool m_public = false;
    bool m_read = false;
    bool m_write = false;
    bool m_delete = false;
    bool m_create = false;
    bool m_isKova = false;
};
