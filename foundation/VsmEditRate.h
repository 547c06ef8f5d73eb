#pragma once

#include "foundation/RationalNumber.h"
#include "platform/Export.h"

#include <cstdint>

// The resolution in which a project, arrangement, track or clip counts its
// positions: a rational value and a unit code that belongs to the host. Two
// values are reserved: uninitialised (0/1) and same-as-container (-1/1).
class VSM_EXPORT CVsmEditRate {
public:
    // The host's unit codes; the library only carries them.
    enum EditRateUnitsType : int32_t {};

    // 0/0, units 0: not the uninitialised value, which is 0/1.
    CVsmEditRate() = default;
    CVsmEditRate(const CRationalNumber& value, EditRateUnitsType units)
        : m_value(value), m_units(units) {}
    CVsmEditRate(int32_t n, EditRateUnitsType units) : m_value{n, 1}, m_units(units) {}
    CVsmEditRate(const CVsmEditRate&) = default;
    CVsmEditRate& operator=(const CVsmEditRate&) = default;
    virtual ~CVsmEditRate();

    // Equal when numerators, denominators and units are all equal.
    bool operator==(const CVsmEditRate& other) const {
        return m_value == other.m_value && m_units == other.m_units;
    }

    CRationalNumber GetValue() const { return m_value; }
    void SetValue(const CRationalNumber& value) { m_value = value; }
    EditRateUnitsType GetUnits() const { return m_units; }
    void SetUnits(EditRateUnitsType units) { m_units = units; }

    // Whether the value (units aside) is one of the reserved values.
    bool IsUninitialized() const { return m_value == s_uninitializedEditRate; }
    bool IsSameAsContainer() const { return m_value == s_sameAsContainerEditRate; }

    static const CRationalNumber& UninitializedEditRate() { return s_uninitializedEditRate; }
    static const CRationalNumber& SameAsContainerEditRate() { return s_sameAsContainerEditRate; }

    static const CRationalNumber s_uninitializedEditRate;
    static const CRationalNumber s_sameAsContainerEditRate;

private:
    CRationalNumber m_value;
    EditRateUnitsType m_units = EditRateUnitsType(0);
};
