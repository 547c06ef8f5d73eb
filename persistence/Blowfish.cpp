#include "persistence/Blowfish.h"

#include "foundation/ErrorCodes.h"

#include <string.h>

CBlowfish::~CBlowfish() {
    explicit_bzero(&m_context, sizeof m_context);
}

int32_t CBlowfish::SetKey(CBlowfish* context, const void* key, int32_t length) {
    if (!context || !key || length < 8 || length % 4 != 0)
        return VSM_E_UNKNOWN;
    // A key the library calls weak (repeated S-box entries) still keys the
    // context exactly as the published schedule does, so values made with it
    // stay readable; the result is not a failure here.
    blowfish_set_key(&context->m_context, static_cast<size_t>(length),
                     static_cast<const uint8_t*>(key));
    return VSM_OK;
}

void CBlowfish::EncryptBlock(const CBlowfish* context, void* block) {
    auto* bytes = static_cast<uint8_t*>(block);
    blowfish_encrypt(&context->m_context, kBlockSize, bytes, bytes);
}

void CBlowfish::DecryptBlock(const CBlowfish* context, void* block) {
    auto* bytes = static_cast<uint8_t*>(block);
    blowfish_decrypt(&context->m_context, kBlockSize, bytes, bytes);
}

void CBlowfish::EncryptBlocks(const CBlowfish* context, void* blocks, size_t size) {
    auto* bytes = static_cast<uint8_t*>(blocks);
    blowfish_encrypt(&context->m_context, size, bytes, bytes);
}

void CBlowfish::DecryptBlocks(const CBlowfish* context, void* blocks, size_t size) {
    auto* bytes = static_cast<uint8_t*>(blocks);
    blowfish_decrypt(&context->m_context, size, bytes, bytes);
}
