#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/RenderClasses.h"

#include <cstdint>

struct CVsmMsg;

// The block shared by the commands that report a failed compression or
// decompression of an asset's render class, with its error (407, 409).
class CRenderingFailureBlock {
public:
    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }
    int32_t GetError() const { return m_error; }

    // Writes the fields into a block of the code and sends it without waiting.
    void Send() const;
    // Takes the fields from a block of the code and frees the block; throws,
    // with the block freed, when the block is not one of the code's.
    void Initialize(CVsmMsg* block);

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal).
    CRenderingFailureBlock(int32_t code, const char* className, const CId& assetId,
                           RendClassType renderClass, int32_t error)
        : m_code(code), m_className(className), m_assetId(assetId), m_renderClass(renderClass),
          m_error(error) {}

private:
    int32_t m_code;
    const char* m_className;
    CId m_assetId;
    RendClassType m_renderClass;
    int32_t m_error;
};
