/*
 * Holds one download failure as plain values, either given by the sender through the constructor
 * or filled from a received block by Initialize.
 */
#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/RenderClasses.h"

#include <cstdint>
#include <string>

struct CVsmMsg;

// Downloading media of an asset failed (405), with the error and its text.
class CMediaDownloadFailedBlock {
public:
    CMediaDownloadFailedBlock() = default;
    CMediaDownloadFailedBlock(const CId& assetId, RendClassType renderClass, int32_t error,
                              const std::string& text)
        : m_assetId(assetId), m_renderClass(renderClass), m_error(error), m_text(text) {}

    const CId& GetAssetId() const { return m_assetId; }
    RendClassType GetRenderClass() const { return m_renderClass; }
    int32_t GetError() const { return m_error; }
    // The reference points into this object, so it must not outlive it, and a later Initialize
    // changes what it shows.
    const std::string& GetText() const { return m_text; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    CId m_assetId = CId::NoId();
    RendClassType m_renderClass = ASSET_UNDEFINED_REND_CLASS;
    // Unknown until set, so a default-built block still stands for a failure.
    int32_t m_error = VSM_E_UNKNOWN;
    std::string m_text;
};
