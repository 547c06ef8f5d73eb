#include "control/sessions/VsmSession.h"

#include "control/sessions/NodeValues.h"
#include "foundation/NodeClassIds.h"

#include <map>

CVsmSession::CVsmSession() {
    m_nodeType = NODE_SESSION;
}

CId CVsmSession::GetClassId() const {
    return CLSID_SESSION_NODE;
}

void CVsmSession::SetProperties(const NodeAttributes& attributes) {
    using namespace vsm::sessions;
    using Member = void (*)(CVsmSession&, const std::string&);
    // Built once, on first use.
    static const std::map<std::string, Member> table{
        {"name", [](CVsmSession& s, const std::string& v) { s.m_name = v; }},
        {"id", [](CVsmSession& s, const std::string& v) { s.m_id = ReadInt32(v); }},
        {"sampleRate", [](CVsmSession& s, const std::string& v) { s.m_sampleRate = ReadInt32(v); }},
        {"bitDepth", [](CVsmSession& s, const std::string& v) { s.m_bitDepth = ReadInt32(v); }},
        {"interleaving",
         [](CVsmSession& s, const std::string& v) { s.m_interleaving = ReadInt32(v); }},
        {"application", [](CVsmSession& s, const std::string& v) { s.m_application = v; }},
        {"creatorName", [](CVsmSession& s, const std::string& v) { s.m_creatorName = v; }},
        {"creationDate",
         [](CVsmSession& s, const std::string& v) { s.m_creationDate = ReadDateText(v); }},
        {"lastModDate",
         [](CVsmSession& s, const std::string& v) { s.m_lastModDate = ReadDateText(v); }},
        {"notes", [](CVsmSession& s, const std::string& v) { s.m_notes = v; }},
        {"size", [](CVsmSession& s, const std::string& v) { s.m_size = ReadInt64(v); }},
        {"srcMediaSize",
         [](CVsmSession& s, const std::string& v) { s.m_srcMediaSize = ReadInt64(v); }},
        {"lossMediaSize",
         [](CVsmSession& s, const std::string& v) { s.m_lossMediaSize = ReadInt64(v); }},
        {"stdMediaSize",
         [](CVsmSession& s, const std::string& v) { s.m_stdMediaSize = ReadInt64(v); }},
        {"prvMediaSize",
         [](CVsmSession& s, const std::string& v) { s.m_prvMediaSize = ReadInt64(v); }},
        {"read", [](CVsmSession& s, const std::string& v) { s.m_read = ReadFlag(v); }},
        {"write", [](CVsmSession& s, const std::string& v) { s.m_write = ReadFlag(v); }},
        {"delete", [](CVsmSession& s, const std::string& v) { s.m_delete = ReadFlag(v); }},
        {"create", [](CVsmSession& s, const std::string& v) { s.m_create = ReadFlag(v); }},
        {"empty", [](CVsmSession& s, const std::string& v) { s.m_empty = ReadFlag(v); }},
        {"encrypted", [](CVsmSession& s, const std::string& v) { s.m_encrypted = ReadFlag(v); }},
    };
    for (const auto& [name, value] : attributes)
        if (const auto found = table.find(name); found != table.end())
            found->second(*this, value);
    AppendCreatorSuffix(m_name, m_creatorName);
}
