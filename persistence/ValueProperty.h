#pragma once

#include "persistence/Property.h"
#include "persistence/PropertyCallbackTable.h"

// What the typed property classes share: the getter that consults the class's
// get table before handing out a copy of the value, and the setter that first
// applies the class's set test, then consults the set table, then stores.
//
// Derived names the concrete class and holds the value in its own form: it
// gives GetStoredValue (the value as it is, without callbacks; for the
// callbacks and tests) and StoreValue (replaces the value without the set test
// or the modified flag; the set callbacks store through it). CValueProperty
// below holds the value as it is. Derived may hide GetCallbacks/SetCallbacks
// to give its tables built-in entries, IsSameValue to change the set test, and
// HoldsSameValue to apply the set test without making a copy of its value.
template <class Derived, class T, uint16_t TypeCode> class CTypedProperty : public CProperty {
public:
    using ValueType = T;
    using GetCallback = T (*)(Derived& property, CPersistent* owner);
    using SetCallback = bool (*)(Derived& property, CPersistent* owner, const T& value);

    static constexpr uint16_t kTypeCode = TypeCode;

    static const CPropertyCallbackTable<GetCallback>& GetCallbacks() {
        static const CPropertyCallbackTable<GetCallback> table;
        return table;
    }
    static const CPropertyCallbackTable<SetCallback>& SetCallbacks() {
        static const CPropertyCallbackTable<SetCallback> table;
        return table;
    }
    static bool IsSameValue(const T& stored, const T& value) { return stored == value; }
    bool HoldsSameValue(const T& value) const {
        return Derived::IsSameValue(static_cast<const Derived&>(*this).GetStoredValue(), value);
    }

protected:
    CTypedProperty() : CProperty(TypeCode) {}

    T GetValue(CPersistent* owner) {
        auto& self = static_cast<Derived&>(*this);
        if (GetCallback callback = Derived::GetCallbacks().Find(GetId()))
            return callback(self, owner);
        return self.GetStoredValue();
    }

    bool SetValue(CPersistent* owner, const T& value) {
        auto& self = static_cast<Derived&>(*this);
        if (self.HoldsSameValue(value))
            return false;
        if (SetCallback callback = Derived::SetCallbacks().Find(GetId())) {
            if (!callback(self, owner, value))
                return false;
        } else {
            self.StoreValue(value);
        }
        SetModified(true);
        return true;
    }
};

// A typed property that holds its value as it is.
template <class Derived, class T, uint16_t TypeCode>
class CValueProperty : public CTypedProperty<Derived, T, TypeCode> {
public:
    const T& GetStoredValue() const { return m_value; }
    void StoreValue(const T& value) { m_value = value; }

protected:
    explicit CValueProperty(const T& initial) : m_value(initial) {}

    T m_value;
};
