#pragma once

#include "persistence/Property.h"
#include "persistence/PropertyCallbackTable.h"

// What the typed property classes share: a held value, the getter that consults
// the class's get table before handing out a copy, and the setter that first
// applies the class's set test, then consults the set table, then stores.
//
// Derived names the concrete class. It may hide GetCallbacks/SetCallbacks to
// give its tables built-in entries, and IsSameValue to change the set test.
template <class Derived, class T, uint16_t TypeCode> class CValueProperty : public CProperty {
public:
    using ValueType = T;
    using GetCallback = T (*)(Derived& property, CPersistent* owner);
    using SetCallback = bool (*)(Derived& property, CPersistent* owner, const T& value);

    static constexpr uint16_t kTypeCode = TypeCode;

    // The stored value as it is, without callbacks; for the callbacks and tests.
    const T& GetStoredValue() const { return m_value; }
    // Replaces the stored value without the set test or the modified flag; the
    // set callbacks store through it.
    void StoreValue(const T& value) { m_value = value; }

    static const CPropertyCallbackTable<GetCallback>& GetCallbacks() {
        static const CPropertyCallbackTable<GetCallback> table;
        return table;
    }
    static const CPropertyCallbackTable<SetCallback>& SetCallbacks() {
        static const CPropertyCallbackTable<SetCallback> table;
        return table;
    }
    static bool IsSameValue(const T& stored, const T& value) { return stored == value; }

protected:
    explicit CValueProperty(const T& initial) : CProperty(TypeCode), m_value(initial) {}

    T GetValue(CPersistent* owner) {
        if (GetCallback callback = Derived::GetCallbacks().Find(GetId()))
            return callback(static_cast<Derived&>(*this), owner);
        return m_value;
    }

    bool SetValue(CPersistent* owner, const T& value) {
        if (Derived::IsSameValue(m_value, value))
            return false;
        if (SetCallback callback = Derived::SetCallbacks().Find(GetId())) {
            if (!callback(static_cast<Derived&>(*this), owner, value))
                return false;
        } else {
            m_value = value;
        }
        SetModified(true);
        return true;
    }

    T m_value;
};
