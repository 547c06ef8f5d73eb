/*
 * Gives each of these answers its own class id, which is all they add here: their shared base
 * reads nothing from the body and does nothing on Execute.
 */
#include "transactions/HeaderOnlyResponses.h"

#include "foundation/ServerMessageClassIds.h"

const CId& CRegisterCustomDataTypesRsp::GetClassId() const {
    return CLSID_REGISTER_CUSTOM_DATA_TYPES_RSP;
}

const CId& CCancelResponse::GetClassId() const {
    return CLSID_CANCEL_RESPONSE;
}

const CId& CAckResponse::GetClassId() const {
    return CLSID_ACK_RESPONSE;
}

const CId& CSetOwnershipResponse::GetClassId() const {
    return CLSID_SET_OWNERSHIP_RESPONSE;
}

const CId& CSetEncryptionKeyResponse::GetClassId() const {
    return CLSID_SET_ENCRYPTION_KEY_RESPONSE;
}
