// Arbitrary bytes as a folder view from the server: the node list either
// takes the whole document or refuses it and stays empty; nothing is read
// beyond the bytes and no getter a node lacks is reached.
#include "control/sessions/VsmNodeList.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CVsmNodeList list;
    const std::string refused =
        list.LoadDocument(std::string(reinterpret_cast<const char*>(data), size));
    if (!refused.empty() && (list.GetCount() != 0 || list.GetRoot()))
        std::abort();
    for (CVsmNode* node = list.GetFirst(); node; node = list.GetNext()) {
        if (list.IndexOf(node) < 1 || list.GetAt(list.IndexOf(node)) == nullptr)
            std::abort();
        if (node->GetNodeType() == NODE_SESSION)
            (void)node->GetContributors();
        (void)node->GetName();
    }
    return 0;
}
