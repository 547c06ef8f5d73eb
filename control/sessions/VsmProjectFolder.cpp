#include "control/sessions/VsmProjectFolder.h"

#include "control/sessions/NodeValues.h"
#include "foundation/NodeClassIds.h"

#include <map>

CVsmProjectFolder::CVsmProjectFolder() {
    m_nodeType = NODE_PROJECT_FOLDER;
}

CId CVsmProjectFolder::GetClassId() const {
    return CLSID_PROJECT_FOLDER_NODE;
}

void CVsmProjectFolder::SetProperties(const NodeAttributes& attributes) {
    using namespace vsm::sessions;
    using Member = void (*)(CVsmProjectFolder&, const std::string&);
    // Built once, on first use.
    static const std::map<std::string, Member> table{
        {"name", [](CVsmProjectFolder& f, const std::string& v) { f.m_name = v; }},
        {"id", [](CVsmProjectFolder& f, const std::string& v) { f.m_id = ReadInt32(v); }},
        {"creatorName", [](CVsmProjectFolder& f, const std::string& v) { f.m_creatorName = v; }},
        {"creationDate",
         [](CVsmProjectFolder& f, const std::string& v) { f.m_creationDate = ReadDateText(v); }},
        {"lastModDate",
         [](CVsmProjectFolder& f, const std::string& v) { f.m_lastModDate = ReadDateText(v); }},
        {"notes", [](CVsmProjectFolder& f, const std::string& v) { f.m_notes = v; }},
        {"public", [](CVsmProjectFolder& f, const std::string& v) { f.m_public = ReadFlag(v); }},
        {"read", [](CVsmProjectFolder& f, const std::string& v) { f.m_read = ReadFlag(v); }},
        {"write", [](CVsmProjectFolder& f, const std::string& v) { f.m_write = ReadFlag(v); }},
        {"delete", [](CVsmProjectFolder& f, const std::string& v) { f.m_delete = ReadFlag(v); }},
        {"create", [](CVsmProjectFolder& f, const std::string& v) { f.m_create = ReadFlag(v); }},
        {"isKova", [](CVsmProjectFolder& f, const std::string& v) { f.m_isKova = ReadFlag(v); }},
    };
    for (const auto& [name, value] : attributes)
        if (const auto found = table.find(name); found != table.end())
            found->second(*this, value);
    if (m_public)
        m_name += " (Public)";
    else
        AppendCreatorSuffix(m_name, m_creatorName);
}
