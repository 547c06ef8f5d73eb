#pragma once

#include "foundation/IdText.h"
#include "platform/Export.h"

#include <compare>
#include <cstdint>
#include <string>

class CVesmarId;

// The internal 128-bit identifier of objects, classes, data kinds and
// interfaces: four unsigned 32-bit words. The default constructor makes a new
// identifier from the installation seeds, a per-process time stamp and the
// object's address; the null identifier (all words 0) means "none".
class VSM_EXPORT CId {
public:
    // A new identifier, never repeated within the process.
    CId();
    constexpr CId(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4) : m_d{d1, d2, d3, d4} {}
    // The identifier a text form names; a null pointer or a bad text leaves the
    // null identifier.
    explicit CId(const char* text);
    // The four words as they lie at data (machine order); null gives the null
    // identifier.
    explicit CId(const void* data);
    constexpr CId(const CId& other) : m_d{other.m_d[0], other.m_d[1], other.m_d[2], other.m_d[3]} {}
    CId(const CVesmarId& other);
    constexpr virtual ~CId() = default;

    CId& operator=(const CId& other);
    operator CVesmarId() const;

    bool operator!() const { return (m_d[0] | m_d[1] | m_d[2] | m_d[3]) == 0; }
    bool operator==(const CId& other) const;
    // Orders by d1, d2, d3 and d4 as unsigned numbers; maps keyed by ids use it.
    std::strong_ordering operator<=>(const CId& other) const;

    // "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
    std::string ToString() const;
    // Parses the braced form (or "0"); on failure logs why, keeps the words and
    // returns false.
    bool FromString(const char* text);
    // The four words as 32 lower-case hexadecimal characters.
    std::string ToHexString() const;
    bool FromHexString(const char* text);

    // The last word; user identifiers keep the user number there.
    int32_t ToInt32() const { return static_cast<int32_t>(m_d[3]); }
    // The 16 bytes of d1 to d4 in machine order.
    void* GetData() { return m_d; }
    const void* GetData() const { return m_d; }

    uint32_t GetD1() const { return m_d[0]; }
    uint32_t GetD2() const { return m_d[1]; }
    uint32_t GetD3() const { return m_d[2]; }
    uint32_t GetD4() const { return m_d[3]; }

    static const CId& NoId();
    // Sets the installation seeds of new identifiers and saves them in the
    // preferences ("IDs"/"seed1", "seed2").
    static void SetSeed(uint32_t seed1, uint32_t seed2);
    static void GetSeed(uint32_t* seed1, uint32_t* seed2);
    static void GetSeed(uint32_t& seed1, uint32_t& seed2) { GetSeed(&seed1, &seed2); }
    // Loads the seeds from the preferences; true when either is not 0.
    static bool SetupFromPreferences();
    static void SaveToPreferences();

    static const CId s_uninitializedId;

private:
    uint32_t m_d[4];
};

// An internal constant from its braced text, checked and converted while
// compiling:  constinit const CId X = MakeIdConstant("{...}");
template <size_t N> consteval CId MakeIdConstant(const char (&text)[N]) {
    const auto w = vsm::idtext::ParseLiteral(text);
    return CId(w.d1, w.d2, w.d3, w.d4);
}
