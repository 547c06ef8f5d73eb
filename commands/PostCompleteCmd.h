#pragma once

#include "channel/PostCompleteBlock.h"
#include "commands/VsmServicesCmd.h"
#include "persistence/PostSpool.h"

#include <memory>
#include <string>

// A post finished (403): its result, a failure text, and the two spool files
// of the post, which the library reads once more to settle the posted objects.
class CPostCompleteCmd : public CVsmServicesCmd {
public:
    CPostCompleteCmd() = default;
    // The snapshot stays with the caller; only its files' names are sent.
    CPostCompleteCmd(int32_t result, const std::string& text, CPostSnapshot* snapshot)
        : m_block(result, text, snapshot), m_snapshot(snapshot) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    // Opens a snapshot over the named spools only when they are the pair of the
    // post in progress; other paths are neither opened nor deleted.
    void Initialize(CVsmMsg* block) override;

    int32_t GetResult() const { return m_block.GetResult(); }
    const std::string& GetText() const { return m_block.GetText(); }
    const std::string& GetChangeSpoolPath() const { return m_block.GetChangeSpoolPath(); }
    const std::string& GetMediaSpoolPath() const { return m_block.GetMediaSpoolPath(); }
    CPostSnapshot* GetSnapshot() const { return m_snapshot; }
    // Hands the snapshot Initialize made to the post's clean-up; a snapshot
    // nobody takes is deleted with the command, and its files with it.
    std::unique_ptr<CPostSnapshot> TakeSnapshot();

private:
    CPostCompleteBlock m_block;
    CPostSnapshot* m_snapshot = nullptr;
    std::unique_ptr<CPostSnapshot> m_ownedSnapshot;
};
