#pragma once

#include "transactions/Response.h"

// Answers whose header says all: the transaction uses only the outcome.
class CHeaderOnlyResponse : public CResponse {
public:
    void ReadSuccessBody(CStreamMessage*) override {}
    void Execute() override {}

protected:
    CHeaderOnlyResponse() = default;
    explicit CHeaderOnlyResponse(bool success) : CResponse(success) {}
};

class CRegisterCustomDataTypesRsp : public CHeaderOnlyResponse {
public:
    const CId& GetClassId() const override;
};

class CCancelResponse : public CHeaderOnlyResponse {
public:
    const CId& GetClassId() const override;
};

// A plain acknowledgement; successful until its header says otherwise.
class CAckResponse : public CHeaderOnlyResponse {
public:
    CAckResponse() : CHeaderOnlyResponse(true) {}
    const CId& GetClassId() const override;
};

class CSetOwnershipResponse : public CHeaderOnlyResponse {
public:
    const CId& GetClassId() const override;
};

class CSetEncryptionKeyResponse : public CHeaderOnlyResponse {
public:
    const CId& GetClassId() const override;
};
