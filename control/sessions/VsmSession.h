#pragma once

#include "control/sessions/VsmNode.h"

// A session inside a project folder: its format, application, owner, dates,
// notes, sizes, the logged-on user's rights, whether it is empty or
// encrypted, and its contributors. Another user's session shows " (creator)"
// after its name. It has no public and no isKova flag.
class CVsmSession final : public CVsmNode {
public:
    CVsmSession();

    void SetProperties(const NodeAttributes& attributes) override;
    int32_t GetNodeType() const override { return m_nodeType; }
    const std::string& GetName() const override { return m_name; }
    int32_t GetId() const override { return m_id; }
    int32_t GetSampleRate() const override { return m_sampleRate; }
    int32_t GetBitDepth() const override { return m_bitDepth; }
    int32_t GetInterleaving() const override { return m_interleaving; }
    std::string GetApplication() const override { return m_application; }
    std::string GetCreatorName() const override { return m_creatorName; }
    struct tm GetCreationDate() const override {
        return m_creationDate;
    }
    struct tm GetLastModDate() const override {
        return m_lastModDate;
    }
    std::string GetNotes() const override { return m_notes; }
    int64_t GetSize() const override { return m_size; }
    int64_t GetSrcMediaSize() const override { return m_srcMediaSize; }
    int64_t GetLossMediaSize() const override { return m_lossMediaSize; }
    int64_t GetStdMediaSize() const override { return m_stdMediaSize; }
    int64_t GetPrvMediaSize() const override { return m_prvMediaSize; }
    std::vector<std::string> GetContributors() const override { return m_contributors; }
    bool CanRead() const override { return m_read; }
    bool CanWrite() const override { return m_write; }
    bool CanDelete() const override { return m_delete; }
    bool CanCreate() const override { return m_create; }
    bool IsEmpty() const override { return m_empty; }
    bool IsEncrypted() const override { return m_encrypted; }
    void AddContributor(const std::string& name) override { m_contributors.push_back(name); }
    CId GetClassId() const override;

private:
    std::string m_name;
    int32_t m_id = 0;
    int32_t m_sampleRate = 0;
    int32_t m_bitDepth = 0;
    int32_t m_interleaving = 0;
    std::string m_application;
    std::string m_creatorName;
    struct tm m_creationDate {};
    struct tm m_lastModDate {};
    std::string m_notes;
    int64_t m_size = 0;
    int64_t m_srcMediaSize = 0;
    int64_t m_lossMediaSize = 0;
    int64_t m_stdMediaSize = 0;
    int64_t m_prvMediaSize = 0;
    bool m_read = true;
    bool m_write = true;
    bool m_delete = true;
    bool m_create = true;
    bool m_empty = false;
    bool m_encrypted = false;
    std::vector<std::string> m_contributors;
};
