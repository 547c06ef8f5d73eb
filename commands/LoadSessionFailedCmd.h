/*
 * Wraps the block of a failed session load as a command: Send and Initialize go to the block,
 * which also supplies the error and text that Execute reports.
 */
#pragma once

#include "channel/LoadSessionFailedBlock.h"
#include "commands/VsmServicesCmd.h"

#include <string>

// Loading a session failed (416), with the error and its text.
class CLoadSessionFailedCmd : public CVsmServicesCmd {
public:
    // Starts from a default block, to be filled by Initialize.
    CLoadSessionFailedCmd() = default;
    CLoadSessionFailedCmd(int32_t error, const std::string& text) : m_block(error, text) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    int32_t GetError() const { return m_block.GetError(); }
    const std::string& GetText() const { return m_block.GetText(); }

private:
    CLoadSessionFailedBlock m_block;
};
