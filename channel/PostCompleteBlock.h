#pragma once

#include "persistence/PostSpool.h"

#include <cstdint>
#include <string>

struct CVsmMsg;

// A post finished (403): its result, a failure text, and the paths of the two
// spool files of the post.
class CPostCompleteBlock {
public:
    CPostCompleteBlock() = default;
    // Only the snapshot's files' names are taken.
    CPostCompleteBlock(int32_t result, const std::string& text, const CPostSnapshot* snapshot);

    int32_t GetResult() const { return m_result; }
    const std::string& GetText() const { return m_text; }
    const std::string& GetChangeSpoolPath() const { return m_changeSpoolPath; }
    const std::string& GetMediaSpoolPath() const { return m_mediaSpoolPath; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    int32_t m_result = 0;
    std::string m_text;
    std::string m_changeSpoolPath;
    std::string m_mediaSpoolPath;
};
