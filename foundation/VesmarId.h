#pragma once

#include "foundation/IdLiteral.h"
#include "platform/Export.h"

#include <compare>
#include <cstdint>

// The public 128-bit identifier that hosts see in every exported signature:
// the same four words as CId, plus a cache of its text form so that hosts can
// print an identifier without allocating.
class VSM_EXPORT CVesmarId {
public:
    // A new identifier, made through CId's generator.
    CVesmarId();
    constexpr CVesmarId(uint32_t d1, uint32_t d2, uint32_t d3, uint32_t d4)
        : m_d{d1, d2, d3, d4}, m_text{} {}
    explicit CVesmarId(const char* text);
    explicit CVesmarId(const void* data);
    constexpr CVesmarId(const CVesmarId& other)
        : m_d{other.m_d[0], other.m_d[1], other.m_d[2], other.m_d[3]}, m_text{} {}
    constexpr virtual ~CVesmarId() = default;

    CVesmarId& operator=(const CVesmarId& other);

    bool operator!() const { return (m_d[0] | m_d[1] | m_d[2] | m_d[3]) == 0; }
    bool operator==(const CVesmarId& other) const;
    std::strong_ordering operator<=>(const CVesmarId& other) const;

    // The braced text form, built once per value into the object itself; the
    // pointer stays valid until the object is changed or destroyed. Not to be
    // called on one object from two threads at once.
    const char* ToString() const;
    bool FromString(const char* text);

    int32_t ToInt32() const { return static_cast<int32_t>(m_d[3]); }
    void* GetData() { return m_d; }
    const void* GetData() const { return m_d; }

    uint32_t GetD1() const { return m_d[0]; }
    uint32_t GetD2() const { return m_d[1]; }
    uint32_t GetD3() const { return m_d[2]; }
    uint32_t GetD4() const { return m_d[3]; }

    static const CVesmarId& NoId();
    // Kept for hosts that set it; nothing reads these seeds.
    static void SetSeed(uint32_t seed1, uint32_t seed2);

    static const CVesmarId s_uninitializedId;

private:
    uint32_t m_d[4];
    mutable char m_text[40];
};

// A public constant from its braced text, checked and converted while compiling.
template <size_t N> consteval CVesmarId MakeVesmarIdConstant(const char (&text)[N]) {
    const auto w = vsm::idtext::ParseLiteral(text);
    return CVesmarId(w.d1, w.d2, w.d3, w.d4);
}
