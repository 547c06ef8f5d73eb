#include "transport/CacheMirrorConfig.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number with an optional sign, starting right at position (no
// blanks skipped); false when no digit stands there. Saturates far beyond
// any length a text can have.
bool ReadNumber(const std::string& text, size_t& position, int64_t& value) {
    bool negative = false;
    if (position < text.size() && (text[position] == '-' || text[position] == '+'))
        negative = text[position++] == '-';
    if (position >= text.size() || !IsDigit(text[position]))
        return false;
    value = 0;
    for (; position < text.size() && IsDigit(text[position]); ++position)
        value = std::min<int64_t>(value * 10 + (text[position] - '0'), INT64_MAX / 100);
    if (negative)
        value = -value;
    return true;
}

bool SkipOne(const std::string& text, size_t& position) {
    if (position >= text.size())
        return false;
    ++position;
    return true;
}

// A separator, a length, a separator and that many characters; a negative
// length gives the empty text, one past the text left a cut record.
bool ReadCountedText(const std::string& text, size_t& position, std::string& out) {
    int64_t length = 0;
    if (!SkipOne(text, position) || !ReadNumber(text, position, length) || !SkipOne(text, position))
        return false;
    if (length <= 0) {
        out.clear();
        return true;
    }
    if (static_cast<uint64_t>(length) > text.size() - position)
        return false;
    out = text.substr(position, static_cast<size_t>(length));
    position += static_cast<size_t>(length);
    return true;
}

// A session key as a decimal integer: optional sign, digits up to the first
// other character, 0 without digits; kept in the 32-bit range.
int32_t KeyToSession(const std::string& key) {
    size_t position = 0;
    int64_t value = 0;
    if (!ReadNumber(key, position, value))
        return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void AppendCounted(std::string& out, const std::string& text) {
    out += std::to_string(text.size());
    out += ',';
    out += text;
}

} // namespace

bool LessNoCase::operator()(const std::string& left, const std::string& right) const {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return static_cast<unsigned char>(Fold(a)) < static_cast<unsigned char>(Fold(b));
        });
}

std::string CCacheMirrorConfig::GetSessionLabel(int32_t session) const {
    const auto found = m_sessions.find(session);
    return found == m_sessions.end() ? std::string() : found->second;
}

int32_t CCacheMirrorConfig::FindSession(const std::string& label) const {
    for (const auto& [session, held] : m_sessions)
        if (held == label)
            return session;
    return 0;
}

void CCacheMirrorConfig::GetSessionLabels(NoCaseSet& labels) const {
    for (const auto& entry : m_sessions)
        labels.insert(entry.second);
}

std::string CCacheMirrorConfig::Serialize() const {
    std::string out = "{";
    for (const std::string* field : {&m_name, &m_server, &m_path, &m_userName, &m_password}) {
        AppendCounted(out, *field);
        out += ',';
    }
    out += std::to_string(m_sessions.size());
    for (const auto& [session, label] : m_sessions) {
        out += ',';
        AppendCounted(out, std::to_string(session));
        out += ',';
        AppendCounted(out, label);
    }
    out += '}';
    return out;
}

std::shared_ptr<CCacheMirrorConfig>
CCacheMirrorConfig::ReadCacheMirrorConfig(const std::string& text, size_t& position) {
    if (position >= text.size())
        return nullptr;
    auto config = std::make_shared<CCacheMirrorConfig>();
    for (std::string* field : {&config->m_name, &config->m_server, &config->m_path,
                               &config->m_userName, &config->m_password})
        if (!ReadCountedText(text, position, *field))
            return nullptr;
    int64_t count = 0;
    if (!SkipOne(text, position) || !ReadNumber(text, position, count))
        return nullptr;
    // Each entry takes at least six characters: a count past the text left
    // is a cut record, not a reason to loop.
    if (count > 0 && static_cast<uint64_t>(count) > (text.size() - position) / 6)
        return nullptr;
    for (int64_t i = 0; i < count; ++i) {
        std::string key;
        std::string label;
        if (!ReadCountedText(text, position, key) || !ReadCountedText(text, position, label))
            return nullptr;
        config->AddSession(KeyToSession(key), label);
    }
    if (!SkipOne(text, position))
        return nullptr;
    return config;
}
