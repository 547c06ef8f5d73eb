/*
 * Holds the block for commands whose payload is one number; Value is protected, which lets each
 * derived class publish it under its own name.
 */
#pragma once

#include "channel/SingleLongBlock.h"
#include "commands/VsmServicesCmd.h"

#include <utility>

// The commands that carry one long at 16 (414, 417, 422).
class CSingleLongCmd : public CVsmServicesCmd {
public:
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

protected:
    explicit CSingleLongCmd(CSingleLongBlock block) : m_block(std::move(block)) {}

    int32_t Value() const { return m_block.GetValue(); }

private:
    CSingleLongBlock m_block;
};
