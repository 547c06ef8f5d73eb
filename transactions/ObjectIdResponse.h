#pragma once

#include "transactions/Response.h"

// The seeds of new object identifiers; Execute stores them for the
// installation.
class CObjectIdResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    const CId& GetClassId() const override;

private:
    int32_t m_seed1 = 0;
    int32_t m_seed2 = 0;
};
