#pragma once

#include "control/sessions/VsmNode.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

// The nodes of one folder view, in view order, with the folder viewed as the
// root. Owned by a session browser and reloaded with every view it receives;
// the list owns its nodes, so a node lives until the next Load or Clear.
// User-interface thread only.
class CVsmNodeList {
public:
    CVsmNodeList() = default;
    CVsmNodeList(const CVsmNodeList&) = delete;
    CVsmNodeList& operator=(const CVsmNodeList&) = delete;

    // Replaces the content with the view in the file. A file that cannot be
    // read or a document that is refused leaves the list empty and returns
    // why; success returns an empty text.
    std::string Load(const std::string& path);
    // The same from the document's bytes.
    std::string LoadDocument(const std::string& bytes);
    void Clear();

    CVsmNode* GetRoot() const { return m_root.get(); }
    int32_t GetCount() const { return static_cast<int32_t>(m_nodes.size()); }
    // 1-based; null outside 1 .. count.
    CVsmNode* GetAt(int32_t position) const;
    // Iteration with the list's own cursor; null at the end.
    CVsmNode* GetFirst();
    CVsmNode* GetNext();
    // The first node whose display name is exactly the text.
    CVsmNode* FindByName(const std::string& name) const;
    CVsmNode* Find(int32_t type, int32_t id) const;
    // 1-based position of the first node of the same type and id; 0 for none.
    int32_t IndexOf(const CVsmNode* node) const;
    int32_t IndexOf(int32_t type, int32_t id) const;

private:
    std::unique_ptr<CVsmNode> m_root;
    std::deque<std::unique_ptr<CVsmNode>> m_nodes;
    size_t m_cursor = 0;
};
