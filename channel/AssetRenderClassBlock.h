#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"

#include <cstdint>

struct CVsmMsg;

// The block shared by the commands that name an asset and one of its render
// classes (404, 410).
class CAssetRenderClassBlock {
public:
    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }

    // Writes the fields into a block of the code and sends it without waiting.
    void Send() const;
    // Writes the fields into a block of the code and posts it to this
    // process's own services, as if the peer had sent it.
    void PostToOwnServices() const;
    // Takes the fields from a block of the code and frees the block; throws,
    // with the block freed, when the block is not one of the code's.
    void Initialize(CVsmMsg* block);

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal).
    CAssetRenderClassBlock(int32_t code, const char* className, const CId& assetId,
                           RendClassType renderClass)
        : m_code(code), m_className(className), m_assetId(assetId), m_renderClass(renderClass) {}

private:
    int32_t m_code;
    const char* m_className;
    CId m_assetId;
    RendClassType m_renderClass;
};
