/*
 * Implements the scalar properties as one template with the load and save code, plus thin final
 * classes that choose a value type and type code and expose a typed getter and setter. A value
 * arrives through DoLoad from a store or LoadFromBytes from memory. The two must decode alike,
 * since a record the byte path refuses is left for the store path to read.
 */
#pragma once

#include "foundation/PersistentStore.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyIds.h"
#include "persistence/ValueProperty.h"

#include <type_traits>

// The seven integer and bool properties. Each payload is the value in its own
// width, big-endian; the set test is plain equality.
template <class Derived, class T, uint16_t TypeCode>
class CScalarProperty : public CValueProperty<Derived, T, TypeCode> {
public:
    // Reads no size and checks no failure: CreatePropertyFromStore has already taken the size, and
    // tests the store after this call.
    void DoLoad(CPersistentStore* store, uint16_t) override {
        Wire wire{};
        *store >> wire;
        // For int8_t the wire type is char; the cast turns byte FF into -1 whether char is signed
        // or not.
        this->m_value = static_cast<T>(wire);
    }
    // The size goes before the value: an int16_t of 5 is saved as size 2, then bytes 00 05.
    void DoSave(CPersistentStore* store) override {
        *store << static_cast<uint32_t>(sizeof(T)) << static_cast<Wire>(this->m_value);
    }
    bool LoadFromBytes(CByteReader& bytes, uint16_t) override {
        // On null m_value stays untouched, and ReadPropertyFromBytes moves the reader back to the
        // record's start.
        const uint8_t* wire = bytes.Take(sizeof(T));
        if (!wire)
            return false;
        if constexpr (sizeof(T) == 1) {
            // As the store reads a bool: any byte but 0 is true.
            this->m_value = std::is_same_v<T, bool> ? T(wire[0] != 0) : static_cast<T>(wire[0]);
        } else if constexpr (sizeof(T) == 2) {
            // The cast settles the sign: bytes FF FE become -2 for int16_t and 65534 for uint16_t.
            this->m_value = static_cast<T>(vsm::be::Get16(wire));
        } else {
            // Takes four bytes for any remaining width, so a wider T would need its own branch.
            this->m_value = static_cast<T>(vsm::be::Get32(wire));
        }
        return true;
    }
    // The registry checks this before it creates a property on the byte path.
    static constexpr bool kLoadsFromBytes = true;

protected:
    CScalarProperty() : CValueProperty<Derived, T, TypeCode>(T{}) {}

private:
    // The store writes single bytes as char; every other width as itself.
    using Wire = std::conditional_t<std::is_same_v<T, int8_t>, char, T>;
};

class CBoolProperty final : public CScalarProperty<CBoolProperty, bool, PROPERTY_TYPE_BOOL> {
public:
    bool GetBool(CPersistent* owner) override { return GetValue(owner); }
    bool SetBool(CPersistent* owner, bool value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};

class CInt8Property final : public CScalarProperty<CInt8Property, int8_t, PROPERTY_TYPE_INT8> {
public:
    int8_t GetInt8(CPersistent* owner) override { return GetValue(owner); }
    bool SetInt8(CPersistent* owner, int8_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};

class CInt16Property final : public CScalarProperty<CInt16Property, int16_t, PROPERTY_TYPE_INT16> {
public:
    int16_t GetInt16(CPersistent* owner) override { return GetValue(owner); }
    bool SetInt16(CPersistent* owner, int16_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};

// Its set table sends PROP_POST_FLAGS to CPostFlagsProp::OnSetPostFlags.
class CInt32Property final : public CScalarProperty<CInt32Property, int32_t, PROPERTY_TYPE_INT32> {
public:
    int32_t GetInt32(CPersistent* owner) override { return GetValue(owner); }
    bool SetInt32(CPersistent* owner, int32_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;

    static const CPropertyCallbackTable<SetCallback>& SetCallbacks();
};

// Byte C8 loads as 200 here, but as -56 in CInt8Property.
class CUint8Property final : public CScalarProperty<CUint8Property, uint8_t, PROPERTY_TYPE_UINT8> {
public:
    uint8_t GetUint8(CPersistent* owner) override { return GetValue(owner); }
    bool SetUint8(CPersistent* owner, uint8_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};

class CUint16Property final
    : public CScalarProperty<CUint16Property, uint16_t, PROPERTY_TYPE_UINT16> {
public:
    uint16_t GetUint16(CPersistent* owner) override { return GetValue(owner); }
    bool SetUint16(CPersistent* owner, uint16_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};

// Bytes FF FF FF FF load as 4294967295 here, but as -1 in CInt32Property.
class CUint32Property final
    : public CScalarProperty<CUint32Property, uint32_t, PROPERTY_TYPE_UINT32> {
public:
    uint32_t GetUint32(CPersistent* owner) override { return GetValue(owner); }
    bool SetUint32(CPersistent* owner, uint32_t value) override { return SetValue(owner, value); }
    const CId& GetClassId() const override;
};
