#include "foundation/Factory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

using Words = std::array<uint32_t, 4>;
// The factory that made a class, as of a generation of the lists. Plain data
// without initialisers, so that a thread's table is zeroed storage that needs
// neither a constructor nor a destructor.
struct Learnt {
    uint64_t generation;
    Words words;
    CAbstractFactory* factory;
};
constexpr size_t kSlots = 64;
// A direct-mapped table per thread; [0] internal, [1] public handles.
thread_local Learnt t_learnt[2][kSlots];

} // namespace

// The two list heads and the lock that guards them. Factories register from
// several threads in the control application (the first command, message or
// property of each group); no constructor runs under the lock, so one may look
// up or register another factory. The lock is never destroyed: factories leave
// their lists at unload, after static destructors.
class CFactoryLists {
public:
    static std::mutex& Lock() {
        static auto* lock = new std::mutex;
        return *lock;
    }

    static CFactoryListElement*& Head(bool publicHandle) {
        return publicHandle ? s_publicHead : s_internalHead;
    }

    static void Push(CFactoryListElement* element, bool publicHandle) {
        std::lock_guard guard(Lock());
        element->m_next = Head(publicHandle);
        Head(publicHandle) = element;
        // A newer factory goes first: what the threads learnt may be wrong now.
        s_generation.fetch_add(1, std::memory_order_release);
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
        s_generation.fetch_add(1, std::memory_order_release);
    }

    // A stream of objects asks for the same few classes thousands of times,
    // and walking every factory under the lock took longer than making the
    // object. Each thread learns which factory made a class and asks it
    // directly, without the lock, until a factory comes or goes. Factories go
    // when their module unloads, when no object is being made.
    static CDynamic* Create(const CId& classId, bool publicHandle) {
        const uint64_t generation = s_generation.load(std::memory_order_acquire);
        const Words words{classId.GetD1(), classId.GetD2(), classId.GetD3(), classId.GetD4()};
        Learnt& learnt = t_learnt[publicHandle ? 1 : 0][Slot(words)];
        if (learnt.generation == generation && learnt.words == words) {
            if (CDynamic* made = learnt.factory->CreateObject(classId))
                return made;
        }
        CAbstractFactory* maker = nullptr;
        CDynamic* made = Walk(classId, publicHandle, maker);
        // Learnt only when no factory came or went meanwhile.
        if (made && s_generation.load(std::memory_order_acquire) == generation)
            learnt = Learnt{generation, words, maker};
        return made;
    }

private:
    // The factories are asked outside the lock: a constructor may take
    // another lock (an object registering itself) that a thread looking a
    // class up holds, and the two threads would wait for each other.
    static CDynamic* Walk(const CId& classId, bool publicHandle, CAbstractFactory*& maker) {
        std::vector<CAbstractFactory*> factories;
        {
            std::lock_guard guard(Lock());
            for (CFactoryListElement* e = Head(publicHandle); e; e = e->m_next) {
                if (e->m_factory)
                    factories.push_back(e->m_factory);
            }
        }
        for (CAbstractFactory* factory : factories) {
            if (CDynamic* made = factory->CreateObject(classId)) {
                maker = factory;
                return made;
            }
        }
        return nullptr;
    }

    static size_t Slot(const Words& words) {
        const uint64_t high = (uint64_t{words[0]} << 32) | words[1];
        const uint64_t low = (uint64_t{words[2]} << 32) | words[3];
        static_assert(kSlots == 64);
        return static_cast<size_t>(((high ^ low) * 0x9E3779B97F4A7C15ULL) >> 58);
    }

    static inline CFactoryListElement* s_internalHead = nullptr;
    static inline CFactoryListElement* s_publicHead = nullptr;
    // Moved whenever a factory comes or goes; from 1, so that a thread's
    // zeroed table matches nothing.
    static inline std::atomic<uint64_t> s_generation{1};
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
