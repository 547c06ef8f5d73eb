/*
 * Makes, compares and converts 128-bit identifiers held as four words. The text form is a cache
 * beside the words: an empty m_text means that it is not built yet, ToString fills it on demand,
 * and assignment and FromString empty it so that it does not show a former value.
 */
#include "foundation/VesmarId.h"

#include "foundation/Id.h"
#include "foundation/IdText.h"
#include "foundation/LogScope.h"

#include <atomic>
#include <cstring>

namespace {

// The public class keeps a seed pair of its own that nothing reads.
std::atomic<uint32_t> s_nPublicSeed1{0};
std::atomic<uint32_t> s_nPublicSeed2{0};

} // namespace

// constinit fixes the value before any dynamic initialisation, so static objects elsewhere can use
// NoId while they are built.
constinit const CVesmarId CVesmarId::s_uninitializedId(0, 0, 0, 0);

CVesmarId::CVesmarId() : m_d{0, 0, 0, 0}, m_text{} {
    const CId generated;
    std::memcpy(m_d, generated.GetData(), sizeof m_d);
}

CVesmarId::CVesmarId(const char* text) : m_d{0, 0, 0, 0}, m_text{} {
    if (text)
        FromString(text);
}

CVesmarId::CVesmarId(const void* data) : m_d{0, 0, 0, 0}, m_text{} {
    if (data)
        std::memcpy(m_d, data, sizeof m_d);
}

CVesmarId& CVesmarId::operator=(const CVesmarId& other) {
    if (this != &other) {
        std::memcpy(m_d, other.m_d, sizeof m_d);
        m_text[0] = '\0';
    }
    return *this;
}

bool CVesmarId::operator==(const CVesmarId& other) const {
    return this == &other || std::memcmp(m_d, other.m_d, sizeof m_d) == 0;
}

// Compares word by word from the first, as numbers; memcmp would order by bytes, which on a
// little-endian machine is a different order.
std::strong_ordering CVesmarId::operator<=>(const CVesmarId& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_d[i] != other.m_d[i])
            return m_d[i] <=> other.m_d[i];
    }
    return std::strong_ordering::equal;
}

const char* CVesmarId::ToString() const {
    if (m_text[0] == '\0')
        vsm::idtext::FormatText(m_d, m_text);
    return m_text;
}

bool CVesmarId::FromString(const char* text) {
    m_text[0] = '\0';
    if (!text)
        return false;
    std::string error;
    if (vsm::idtext::ParseText(text, m_d, error)) {
        // Rebuilt from the parsed words, so ToString gives FormatText's form and not the caller's
        // spelling.
        vsm::idtext::FormatText(m_d, m_text);
        return true;
    }
    CLogScope scope(LOG_SOURCE_UTIL, "CVesmarId::FromString");
    VSM_LOG(LOG_LEVEL_ERROR, error);
    return false;
}

const CVesmarId& CVesmarId::NoId() {
    return s_uninitializedId;
}

void CVesmarId::SetSeed(uint32_t seed1, uint32_t seed2) {
    s_nPublicSeed1.store(seed1);
    s_nPublicSeed2.store(seed2);
}
