/*
 * Checks that class ids lead to the right factory while factories come and go, and that the
 * diagnostic text helpers print pointers and bytes in a fixed form. A CFactory registers itself in
 * one of two lists when built and leaves it when destroyed, so the scope of the local factories
 * decides what a lookup finds. Created objects belong to the caller. The later factory tests deal
 * with remembered lookups, nested lookups and lookups from a second thread.
 */
#include "foundation/Factory.h"
#include "foundation/DiagnosticText.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

// The foundation tests do not link the persistence layer, which owns the real
// root class; a stand-in with the same shape serves here.
class CDynamic {
public:
    // The virtual destructor lets objects be deleted through this class and makes dynamic_cast
    // possible on it.
    virtual ~CDynamic() = default;
};

namespace {

const CId kWidgetId(0x11111111, 1, 2, 3);
const CId kGadgetId(0x22222222, 1, 2, 3);

struct Widget : CDynamic {};
// Made under the same id as Widget, so the type of the object tells which factory answered.
struct OtherWidget : CDynamic {};
struct Gadget : CDynamic {};

// Takes ownership and deletes the object on return. A null argument gives false, so a failed
// lookup fails the expectation instead of crashing.
template <typename T> bool Makes(CDynamic* made) {
    std::unique_ptr<CDynamic> owner(made);
    return dynamic_cast<T*>(made) != nullptr;
}

TEST(Factory, LookupWithoutAMatchingFactoryGivesNull) {
    EXPECT_EQ(CreateObjectByClassId(kWidgetId), nullptr);
    EXPECT_EQ(CreatePublicObjectByClassId(kWidgetId), nullptr);
    CFactory<Widget> widgets(kWidgetId);
    EXPECT_EQ(CreateObjectByClassId(kGadgetId), nullptr);
    EXPECT_EQ(CreatePublicObjectByClassId(kWidgetId), nullptr) << "the other list is not asked";
    EXPECT_TRUE(Makes<Widget>(CreateObjectByClassId(kWidgetId)));
}

TEST(Factory, TheListsAreSeparate) {
    // The second argument puts the factory into the public list; without it the factory goes into
    // the internal one.
    CFactory<Gadget> publicGadgets(kGadgetId, true);
    EXPECT_TRUE(Makes<Gadget>(CreatePublicObjectByClassId(kGadgetId)));
    EXPECT_EQ(CreateObjectByClassId(kGadgetId), nullptr);
}

TEST(Factory, LastRegisteredWinsAndLeavingRestoresTheEarlier) {
    CFactory<Widget> first(kWidgetId);
    CFactory<Gadget> gadgets(kGadgetId);
    {
        CFactory<OtherWidget> second(kWidgetId);
        EXPECT_TRUE(Makes<OtherWidget>(CreateObjectByClassId(kWidgetId)));
        EXPECT_TRUE(Makes<Gadget>(CreateObjectByClassId(kGadgetId)));
    }
    EXPECT_TRUE(Makes<Widget>(CreateObjectByClassId(kWidgetId)));
    EXPECT_TRUE(Makes<Gadget>(CreateObjectByClassId(kGadgetId)));
}

TEST(Factory, RemovingAMiddleFactoryKeepsTheOrderOfTheOthers) {
    auto oldest = std::make_unique<CFactory<Widget>>(kWidgetId);
    auto middle = std::make_unique<CFactory<Gadget>>(kGadgetId);
    auto newest = std::make_unique<CFactory<OtherWidget>>(kWidgetId);
    // Removal out of order must relink the neighbours: the newest still wins, and the oldest is
    // still there once the newest has gone.
    middle.reset();
    EXPECT_EQ(CreateObjectByClassId(kGadgetId), nullptr);
    EXPECT_TRUE(Makes<OtherWidget>(CreateObjectByClassId(kWidgetId)));
    newest.reset();
    EXPECT_TRUE(Makes<Widget>(CreateObjectByClassId(kWidgetId)));
    // Owners may hold factories through the base class.
    std::unique_ptr<CAbstractFactory> held = std::move(oldest);
    // The factory leaves the list even when destroyed through its base class. A lookup that still
    // found it would use a deleted object.
    held.reset();
    EXPECT_EQ(CreateObjectByClassId(kWidgetId), nullptr);
}

// Each thread remembers which factory made a class; a factory that comes
// or goes afterwards must still decide, on every thread.
TEST(Factory, RepeatedLookupsFollowFactoriesThatComeAndGo) {
    CFactory<Widget> first(kWidgetId);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Makes<Widget>(CreateObjectByClassId(kWidgetId)));
    auto later = std::make_unique<CFactory<OtherWidget>>(kWidgetId);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Makes<OtherWidget>(CreateObjectByClassId(kWidgetId)));
    // A new thread has nothing remembered yet and must find the later factory by itself. Joining
    // at once keeps the list unchanged while it looks.
    std::thread([] {
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Makes<OtherWidget>(CreateObjectByClassId(kWidgetId)));
    }).join();
    // This thread has just used the factory that is now destroyed, so its remembered answer must
    // be dropped, not followed.
    later.reset();
    EXPECT_TRUE(Makes<Widget>(CreateObjectByClassId(kWidgetId)));
    {
        CFactory<Gadget> gadgets(kGadgetId);
        EXPECT_TRUE(Makes<Gadget>(CreateObjectByClassId(kGadgetId)));
    }
    EXPECT_EQ(CreateObjectByClassId(kGadgetId), nullptr);
    // The public list learns apart from the internal one.
    EXPECT_EQ(CreatePublicObjectByClassId(kWidgetId), nullptr);
}

// A class whose constructor asks the factories again, as objects that build
// their parts by class id do.
struct Assembly : CDynamic {
    // Runs inside the lookup that creates the Assembly. A lookup that held a non-recursive lock
    // during construction would deadlock here.
    Assembly() : part(CreateObjectByClassId(kGadgetId)) {}
    std::unique_ptr<CDynamic> part;
};

TEST(Factory, ConstructorsMayLookUpOtherClasses) {
    const CId assemblyId(0x33333333, 0, 0, 0);
    CFactory<Gadget> gadgets(kGadgetId);
    CFactory<Assembly> assemblies(assemblyId);
    std::unique_ptr<CDynamic> made(CreateObjectByClassId(assemblyId));
    auto* assembly = dynamic_cast<Assembly*>(made.get());
    ASSERT_NE(assembly, nullptr);
    EXPECT_NE(dynamic_cast<Gadget*>(assembly->part.get()), nullptr);
}

// An object that registers itself in its constructor takes the registry's
// lock, and a thread holding that lock may look another class up: a lookup
// must not hold the other threads' lookups while a constructor runs.
std::atomic<bool> g_constructorRunning{false};
std::atomic<bool> g_otherLookupDone{false};
// Needs no atomic: the constructor runs on the test's own thread, which also reads the flag
// afterwards.
bool g_constructorSawTheOtherLookup = false;

struct WaitsForAnotherThread : CDynamic {
    WaitsForAnotherThread() {
        // Set before the wait, since the other thread starts its lookup only after seeing it; the
        // other order would leave both threads waiting.
        g_constructorRunning = true;
        g_constructorSawTheOtherLookup =
            vsm::test::Eventually([] { return g_otherLookupDone.load(); });
    }
};

TEST(Factory, AConstructorRunningHoldsNoOtherThreadsLookup) {
    const CId waitingId(0x44444444, 0, 0, 0);
    CFactory<Gadget> gadgets(kGadgetId);
    CFactory<WaitsForAnotherThread> waiting(waitingId);
    std::thread other([] {
        vsm::test::Eventually([] { return g_constructorRunning.load(); });
        EXPECT_TRUE(Makes<Gadget>(CreateObjectByClassId(kGadgetId)));
        g_otherLookupDone = true;
    });
    EXPECT_TRUE(Makes<WaitsForAnotherThread>(CreateObjectByClassId(waitingId)));
    // Joined before the test ends because the thread uses factories that live in this scope.
    other.join();
    EXPECT_TRUE(g_constructorSawTheOtherLookup);
}

TEST(DiagnosticText, PointersPrintAsHexadecimal) {
    EXPECT_EQ(PointerToString(static_cast<const void*>(nullptr)), "0x0");
    EXPECT_EQ(PointerToString(reinterpret_cast<const void*>(0x1f00)), "0x1f00");
    EXPECT_EQ(PointerToString(int32_t(255)), "0xff");
    // A negative 32-bit value prints as its unsigned bit pattern, without sign extension to 64
    // bits.
    EXPECT_EQ(PointerToString(int32_t(-1)), "0xffffffff");
    const char* text = "not printed";
    std::ostringstream out;
    // Streaming a const char* directly would print the characters, so the helper has to write the
    // address instead.
    WritePointer(out, text);
    EXPECT_EQ(out.str(), PointerToString(static_cast<const void*>(text)));
}

TEST(DiagnosticText, HexDumpWritesSixteenBytesALine) {
    // Fifteen letters, one unprintable byte and Z make 17 bytes, one more than a line holds.
    const char bytes[] = "ABCDEFGHIJKLMNO\x01Z";
    std::ostringstream out;
    HexDump(out, bytes, 17);
    // The 15 missing bytes are padded with three spaces each and the text column with one each, so
    // the columns line up.
    const std::string secondLine =
        "0x10 5a " + std::string(15 * 3, ' ') + " Z" + std::string(15, ' ') + "\n";
    EXPECT_EQ(out.str(), "0x0 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 01  ABCDEFGHIJKLMNO.\n" +
                             secondLine);
    std::ostringstream none;
    HexDump(none, bytes, 0);
    EXPECT_EQ(none.str(), "");
    std::string big(1000, 'x');
    std::ostringstream capped;
    HexDump(capped, big.data(), static_cast<int32_t>(big.size()));
    const std::string dump = capped.str();
    // 1000 bytes would need 63 lines, but the dump stops after 16, which is 256 bytes.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 16);
}

} // namespace
