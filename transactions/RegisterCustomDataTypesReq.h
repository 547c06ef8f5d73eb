#pragma once

#include "foundation/Id.h"
#include "transactions/Request.h"

// Registers a custom data type with the server, so that its objects reach this
// client in post notifications.
class CRegisterCustomDataTypesReq : public CRequest {
public:
    explicit CRegisterCustomDataTypesReq(const CId& typeId);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    CId m_typeId;
};
