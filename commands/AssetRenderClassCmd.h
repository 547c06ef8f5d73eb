#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/RenderClasses.h"

// The block shared by the commands that name an asset and one of its render
// classes (404, 410).
class CAssetRenderClassCmd : public CVsmServicesCmd {
public:
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }

protected:
    // code is the command's message code, className its class's name for the
    // log (a literal).
    CAssetRenderClassCmd(int32_t code, const char* className, const CId& assetId,
                         RendClassType renderClass)
        : m_code(code), m_className(className), m_assetId(assetId), m_renderClass(renderClass) {}

private:
    int32_t m_code;
    const char* m_className;
    CId m_assetId;
    RendClassType m_renderClass;
};
