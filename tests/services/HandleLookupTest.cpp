// A handle remembers the object it found last: each case changes what its id
// leads to between two reads, and the second read must reach what a fresh
// lookup finds, never the object remembered.
#include "tests/services/HandleFixture.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VsmArrangement.h"

#include <gtest/gtest.h>

using namespace vsm::test;

namespace {

class HandleLookupTest : public HandleTest {
protected:
    CVqsArrangement* Arrangement(int32_t tempo) {
        auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        arrangement->SetInt32Property(PROP_TEMPO, tempo);
        return arrangement;
    }
};

} // namespace

TEST_F(HandleLookupTest, AnObjectDestroyedStaysGoneThoughANewOneTakesItsMemory) {
    CVqsArrangement* original = Arrangement(100);
    auto handle = HandleOf<CVsmArrangement>(original);
    ASSERT_EQ(handle->GetTempo(), 100);

    delete original;
    // Likely at the freed address; only its id tells it apart.
    CVqsArrangement* newcomer = Arrangement(120);
    EXPECT_EQ(Catch([&] { handle->GetTempo(); }).code, VSM_E_OBJECT_NOT_FOUND);
    handle->SetObjectId(newcomer->GetObjectId());
    EXPECT_EQ(handle->GetTempo(), 120);
}

TEST_F(HandleLookupTest, AReboundHandleReadsItsNewObject) {
    CVqsArrangement* first = Arrangement(100);
    CVqsArrangement* second = Arrangement(120);
    auto handle = HandleOf<CVsmArrangement>(first);
    ASSERT_EQ(handle->GetTempo(), 100);
    handle->SetObjectId(second->GetObjectId());
    EXPECT_EQ(handle->GetTempo(), 120);
    second->MarkDeleted();
    EXPECT_EQ(Catch([&] { handle->GetTempo(); }).code, VSM_E_OBJECT_DELETED);
}
