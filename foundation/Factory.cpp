#include "foundation/Factory.h"

#include <mutex>

// The two list heads and the lock that guards them. Factories register from
// several threads in the control application (the first command, message or
// property of each group), and a constructor run by a lookup may itself look up
// or register another factory, hence the recursive lock. The lock is never
// destroyed: factories leave their lists at unload, after static destructors.
class CFactoryLists {
public:
    static std::recursive_mutex& Lock() {
        static auto* lock = new std::recursive_mutex;
        return *lock;
    }

    static CFactoryListElement*& Head(bool publicHandle) {
        return publicHandle ? s_publicHead : s_internalHead;
    }

    static void Push(CFactoryListElement* element, bool publicHandle) {
        std::lock_guard guard(Lock());
        element->m_next = Head(publicHandle);
        Head(publicHandle) = element;
    }

    static bool Unlink(CFactoryListElement* element, bool publicHandle) {
        for (CFactoryListElement** link = &Head(publicHandle); *link; link = &(*link)->m_next) {
            if (*link == element) {
                *link = element->m_next;
                return true;
            }
        }
        return false;
    }

    static void Remove(CFactoryListElement* element) {
        std::lock_guard guard(Lock());
        if (!Unlink(element, false))
            Unlink(element, true);
        element->m_next = nullptr;
        element->m_factory = nullptr;
    }

    static CDynamic* Create(const CId& classId, bool publicHandle) {
        std::lock_guard guard(Lock());
        for (CFactoryListElement* e = Head(publicHandle); e; e = e->m_next) {
            if (!e->m_factory)
                continue;
            if (CDynamic* made = e->m_factory->CreateObject(classId))
                return made;
        }
        return nullptr;
    }

private:
    static inline CFactoryListElement* s_internalHead = nullptr;
    static inline CFactoryListElement* s_publicHead = nullptr;
};

CAbstractFactory::~CAbstractFactory() = default;

CFactoryListElement::CFactoryListElement(CAbstractFactory* factory, bool publicHandle)
    : m_factory(factory) {
    CFactoryLists::Push(this, publicHandle);
}

CFactoryListElement::~CFactoryListElement() {
    CFactoryLists::Remove(this);
}

CDynamic* CreateObjectByClassId(const CId& classId) {
    return CFactoryLists::Create(classId, false);
}

CDynamic* CreatePublicObjectByClassId(const CId& classId) {
    return CFactoryLists::Create(classId, true);
}
