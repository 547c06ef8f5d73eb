/*
 * Makes, compares and converts identifiers of four 32-bit words. A new one joins two process-wide
 * seeds, a time stamp that no other new identifier in the process gets, and bits of the object's
 * own address. The seeds start at 0 and come from the preferences or SetSeed, so either has to run
 * before identifiers are made that should carry them. Reading and writing text is left to
 * vsm::idtext; failed parses are logged here.
 */
#include "foundation/Id.h"

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "foundation/VesmarId.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace {

std::atomic<uint32_t> s_nSeed1{0};
std::atomic<uint32_t> s_nSeed2{0};
// Time stamp of the last identifier made in this process; only ever grows, so
// two identifiers of one process never share it.
std::atomic<int32_t> s_lastTime{0};

// If the last stamp is 1000 and the clock also says 1000, the result is 1001; if the clock then
// steps back to 990, it is 1002. A failed exchange reloads last, so next is worked out again from
// the stamp another thread just took.
int32_t NextTimeStamp() {
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    int32_t last = s_lastTime.load();
    int32_t next;
    do {
        next = now > last ? now : last + 1;
    } while (!s_lastTime.compare_exchange_weak(last, next));
    return next;
}

} // namespace

// constinit gives it its value before dynamic initialisation, so static constructors in other
// sources can use NoId().
constinit const CId CId::s_uninitializedId(0, 0, 0, 0);

CId::CId()
    : m_d{s_nSeed1.load(), s_nSeed2.load(), static_cast<uint32_t>(NextTimeStamp()),
          static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this))} {}

// Null text leaves four zero words, which compare equal to NoId().
CId::CId(const char* text) : m_d{0, 0, 0, 0} {
    if (text)
        FromString(text);
}

// The data must hold at least sizeof m_d bytes, in the machine's byte order; it needs no
// alignment.
CId::CId(const void* data) : m_d{0, 0, 0, 0} {
    if (data)
        std::memcpy(m_d, data, sizeof m_d);
}

CId::CId(const CVesmarId& other)
    : m_d{other.GetD1(), other.GetD2(), other.GetD3(), other.GetD4()} {}

CId& CId::operator=(const CId& other) {
    if (this != &other)
        std::memcpy(m_d, other.m_d, sizeof m_d);
    return *this;
}

CId::operator CVesmarId() const {
    return CVesmarId(m_d[0], m_d[1], m_d[2], m_d[3]);
}

bool CId::operator==(const CId& other) const {
    return this == &other || std::memcmp(m_d, other.m_d, sizeof m_d) == 0;
}

// Compares the words as numbers. memcmp would do for equality but not for order: on a
// little-endian machine it puts 256 before 1.
std::strong_ordering CId::operator<=>(const CId& other) const {
    for (int i = 0; i < 4; ++i) {
        if (m_d[i] != other.m_d[i])
            return m_d[i] <=> other.m_d[i];
    }
    return std::strong_ordering::equal;
}

std::string CId::ToString() const {
    char text[vsm::idtext::kTextLength + 1];
    vsm::idtext::FormatText(m_d, text);
    return std::string(text, vsm::idtext::kTextLength);
}

bool CId::FromString(const char* text) {
    if (!text)
        return false;
    std::string error;
    if (vsm::idtext::ParseText(text, m_d, error))
        return true;
    CLogScope scope(LOG_SOURCE_UTIL, "CId::FromString");
    VSM_LOG(LOG_LEVEL_ERROR, error);
    return false;
}

std::string CId::ToHexString() const {
    return vsm::idtext::FormatHex(m_d);
}

bool CId::FromHexString(const char* text) {
    if (!text)
        return false;
    std::string error;
    if (vsm::idtext::ParseHex(text, m_d, error))
        return true;
    CLogScope scope(LOG_SOURCE_UTIL, "CId::FromHexString");
    VSM_LOG(LOG_LEVEL_ERROR, error);
    return false;
}

const CId& CId::NoId() {
    return s_uninitializedId;
}

void CId::SetSeed(uint32_t seed1, uint32_t seed2) {
    s_nSeed1.store(seed1);
    s_nSeed2.store(seed2);
    SaveToPreferences();
}

void CId::GetSeed(uint32_t* seed1, uint32_t* seed2) {
    if (seed1)
        *seed1 = s_nSeed1.load();
    if (seed2)
        *seed2 = s_nSeed2.load();
}

// Without preferences the current seeds stay. False means that both seeds are 0.
bool CId::SetupFromPreferences() {
    if (CPreferences* preferences = GetPreferences()) {
        s_nSeed1.store(static_cast<uint32_t>(preferences->GetLong("IDs", "seed1", 0)));
        s_nSeed2.store(static_cast<uint32_t>(preferences->GetLong("IDs", "seed2", 0)));
    }
    return s_nSeed1.load() != 0 || s_nSeed2.load() != 0;
}

void CId::SaveToPreferences() {
    if (CPreferences* preferences = GetPreferences()) {
        // The cast keeps the bits: a seed of 0xFFFFFFFF is saved as -1 and cast back to 0xFFFFFFFF
        // on loading.
        preferences->SetLong("IDs", "seed1", static_cast<int32_t>(s_nSeed1.load()));
        preferences->SetLong("IDs", "seed2", static_cast<int32_t>(s_nSeed2.load()));
    }
}
