/*
 * Holds a user's name in a fixed buffer, with an identifier and a caller's pointer beside it.
 * Names set by the constructors, assignment and SerializeIn are cut to the buffer by the same
 * helper. Assignment and comparison work on the name alone, whereas copy construction takes all
 * three members.
 */
#include "foundation/VsmUserInfo.h"

#include "foundation/FixedText.h"

#include <cstring>

CVsmUserInfo::CVsmUserInfo() : m_id(CVesmarId::NoId()) {
    SetName("Unknown Name");
}

CVsmUserInfo::CVsmUserInfo(const CVesmarId& id, const char* name) : m_id(id) {
    SetName(name);
}

CVsmUserInfo::CVsmUserInfo(const CVsmUserInfo& other)
    : m_id(other.m_id), m_localData(other.m_localData) {
    SetName(other.m_name);
}

CVsmUserInfo& CVsmUserInfo::operator=(const CVsmUserInfo& other) {
    if (this != &other)
        SetName(other.m_name);
    return *this;
}

bool CVsmUserInfo::operator==(const CVsmUserInfo& other) const {
    return this == &other || std::strcmp(m_name, other.m_name) == 0;
}

void CVsmUserInfo::SetName(const char* name) {
    vsm::fixedtext::Store(m_name, kNameCapacity, name);
}

char* CVsmUserInfo::GetNameCopy() const {
    return vsm::fixedtext::CopyForCaller(m_name);
}

std::string CVsmUserInfo::SerializeOut() const {
    return std::string(m_name) + '\t' + m_id.ToString();
}

void CVsmUserInfo::SerializeIn(const std::string& text) {
    const size_t tab = text.find('\t');
    // Without a TAB, tab is npos and substr returns the whole text as the name.
    const std::string name = text.substr(0, tab);
    // The length is passed too, so the helper gets the extent of the name from the caller.
    vsm::fixedtext::Store(m_name, kNameCapacity, name.data(), name.size());
    // Without a TAB the whole text is tried as an identifier, which fails and
    // leaves the id as it was.
    const std::string idText = tab == std::string::npos ? text : text.substr(tab + 1);
    m_id.FromString(idText.c_str());
}
