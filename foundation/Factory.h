#pragma once

#include "foundation/Id.h"
#include "platform/Export.h"

// Creation of objects from their class id. Every creatable class has a factory;
// factories register in one of two process-wide lists when they are made (the
// public handles in one, everything else in the other) and leave it when they
// are destroyed. A lookup asks the factories of one list, the most recently
// registered first, and the first that recognises the id makes the object.

class CDynamic; // the root of what factories make (persistence/Dynamic.h)

class VSM_EXPORT CAbstractFactory {
public:
    CAbstractFactory() = default;
    CAbstractFactory(const CAbstractFactory&) = delete;
    CAbstractFactory& operator=(const CAbstractFactory&) = delete;
    // Virtual so that owners may hold factories through this base.
    virtual ~CAbstractFactory();

    // A new object of the class, or null when the id is not this factory's.
    virtual CDynamic* CreateObject(const CId& classId) = 0;
};

// The link that keeps a factory on its list, a member of the factory.
class VSM_EXPORT CFactoryListElement {
public:
    CFactoryListElement(CAbstractFactory* factory, bool publicHandle);
    virtual ~CFactoryListElement();
    CFactoryListElement(const CFactoryListElement&) = delete;
    CFactoryListElement& operator=(const CFactoryListElement&) = delete;

    CFactoryListElement* GetNext() const { return m_next; }

private:
    friend class CFactoryLists;
    CFactoryListElement* m_next = nullptr;
    CAbstractFactory* m_factory = nullptr;
};

// The factory of class T, which derives from CDynamic and has a default
// constructor. Registered for as long as it lives.
template <typename T> class CFactory : public CAbstractFactory {
public:
    explicit CFactory(const CId& classId, bool publicHandle = false)
        : m_classId(classId), m_element(this, publicHandle) {}

    CDynamic* CreateObject(const CId& classId) override {
        return classId == m_classId ? new T : nullptr;
    }
    const CId& GetClassId() const { return m_classId; }

private:
    CId m_classId;
    CFactoryListElement m_element;
};

// Asks the factories of the internal list (objects, properties, commands,
// messages); null when none recognises the id.
VSM_EXPORT CDynamic* CreateObjectByClassId(const CId& classId);
// The same over the list of the public handles.
VSM_EXPORT CDynamic* CreatePublicObjectByClassId(const CId& classId);
