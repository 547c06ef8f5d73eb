/*
 * Bundles four ids, a render class and a file path into one object that is filled at construction
 * and has no setters. The getters return references to its members, so these last only as long as
 * the descriptor.
 */
#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <string>

// Which media file a rendering asks the post builder to upload.
class CMediaUploadDescriptor {
public:
    // The four ids share one type, so a swapped pair still compiles; keep the order asset,
    // rendering, media, class.
    CMediaUploadDescriptor(const CId& assetId, const CId& renderingId, const CId& mediaId,
                           const CId& classId, const int32_t& renderClass, const std::string& path)
        : m_assetId(assetId), m_renderingId(renderingId), m_mediaId(mediaId), m_classId(classId),
          m_renderClass(renderClass), m_filePath(path) {}
    virtual ~CMediaUploadDescriptor() = default;

    const CId& GetAssetId() const { return m_assetId; }
    const CId& GetRenderingId() const { return m_renderingId; }
    const CId& GetMediaId() const { return m_mediaId; }
    const CId& GetClassId() const { return m_classId; }
    const int32_t& GetRenderClass() const { return m_renderClass; }
    const std::string& GetFilePath() const { return m_filePath; }

private:
    CId m_assetId;
    CId m_renderingId;
    CId m_mediaId;
    // CLSID_MEDIA.
    CId m_classId;
    // The rendering's RendClassType.
    int32_t m_renderClass;
    std::string m_filePath;
};
