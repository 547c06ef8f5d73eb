/*
 * Carries no data: Initialize reads nothing and WriteMsgBody writes nothing, so Execute depends on
 * arrival alone.
 */
#pragma once

#include "transactions/ClientMessage.h"

// Messages wait for the user.
class CMessagingMsg : public CClientMessage {
public:
    CMessagingMsg();
    void Initialize(CMessage*) override {}
    void Execute() override;
    const CId& GetClassId() const override;
    void WriteMsgBody(CStreamMessage*) override {}
};
