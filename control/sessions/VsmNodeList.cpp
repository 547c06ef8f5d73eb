#include "control/sessions/VsmNodeList.h"

#include "control/sessions/CreateNode.h"
#include "control/sessions/ViewDocument.h"

#include <fstream>

namespace {

constexpr char kProjectElement[] = "project";

} // namespace

std::string CVsmNodeList::Load(const std::string& path) {
    Clear();
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "the view file could not be opened";
    // One byte past the limit is enough to refuse an oversized view.
    const vsm::sessions::ViewLimits limits;
    std::string bytes;
    bytes.resize(static_cast<size_t>(limits.maxBytes) + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (file.bad())
        return "the view file could not be read";
    bytes.resize(static_cast<size_t>(file.gcount()));
    return LoadDocument(bytes);
}

std::string CVsmNodeList::LoadDocument(const std::string& bytes) {
    Clear();
    std::unique_ptr<CVsmNode> root;
    std::deque<std::unique_ptr<CVsmNode>> nodes;
    CVsmNode* current = nullptr;
    const std::string refused = vsm::sessions::ReadViewDocument(
        bytes, [&](int32_t depth, const std::string& name, const NodeAttributes& attributes) {
            if (depth == 0) {
                if (name == kProjectElement)
                    root = CreateNodeByTypeName(kProjectElement, attributes);
            } else if (depth == 1) {
                if (auto node = CreateNodeByTypeName(name, attributes)) {
                    current = node.get();
                    nodes.push_back(std::move(node));
                }
            } else if (depth == 2 && current && !attributes.empty() &&
                       current->GetNodeType() == NODE_SESSION) {
                // Only sessions keep contributors; a folder's sub-elements
                // add nothing.
                current->AddContributor(attributes.front().second);
            }
        });
    if (!refused.empty())
        return refused;
    m_root = std::move(root);
    m_nodes = std::move(nodes);
    return std::string();
}

void CVsmNodeList::Clear() {
    m_nodes.clear();
    m_root.reset();
    m_cursor = 0;
}

CVsmNode* CVsmNodeList::GetAt(int32_t position) const {
    if (position < 1 || position > GetCount())
        return nullptr;
    return m_nodes[static_cast<size_t>(position - 1)].get();
}

CVsmNode* CVsmNodeList::GetFirst() {
    m_cursor = 0;
    return GetNext();
}

CVsmNode* CVsmNodeList::GetNext() {
    if (m_cursor >= m_nodes.size())
        return nullptr;
    return m_nodes[m_cursor++].get();
}

CVsmNode* CVsmNodeList::FindByName(const std::string& name) const {
    for (const auto& node : m_nodes)
        if (node->GetName() == name)
            return node.get();
    return nullptr;
}

CVsmNode* CVsmNodeList::Find(int32_t type, int32_t id) const {
    const int32_t position = IndexOf(type, id);
    return position ? GetAt(position) : nullptr;
}

int32_t CVsmNodeList::IndexOf(const CVsmNode* node) const {
    return node ? IndexOf(node->GetNodeType(), node->GetId()) : 0;
}

int32_t CVsmNodeList::IndexOf(int32_t type, int32_t id) const {
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i]->GetNodeType() == type && m_nodes[i]->GetId() == id)
            return static_cast<int32_t>(i + 1);
    return 0;
}
