// The host's operations that hand the control application a block or a
// payload, with memory refused on the way: each reports the out-of-memory
// code, sends nothing, keeps its state, and works once memory is back.
#include "foundation/VsmSessionInfo.h"
#include "tests/services/MediaFixture.h"
#include "tests/support/FailingAllocation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vsm::test;

namespace {

constexpr RendClassType kSourceRend = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kNoLossRend = ASSET_NO_LOSS_REND_CLASS;
constexpr RendStateType kDecompressedRend = ASSET_DECOMPRESSED_REND_STATE;
// Larger than anything an operation allocates besides the host's payload.
constexpr int32_t kLargeCustomInfo = 1 << 20;

class OutOfMemoryTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        // The skip returns from SetUp before the asset is given its file, and GoogleTest then
        // leaves the test body out. The base SetUp has already run by this point.
        if (!FailingAllocation::Available())
            GTEST_SKIP() << "memory cannot be refused under a sanitizer, which owns the allocator";
        const CVsmFileLocator file(MediaFile("take.wav", std::string(1005, 's')).c_str());
        // Both tests ask for this rendering, so it must have a source file before either body
        // runs. A fatal failure here also keeps the body from running.
        ASSERT_EQ(m_asset->SetSourceMediaFile(kSourceRend, kDecompressedRend, &file), VSM_OK);
        FreeSpace(1 << 30);
    }
};

TEST_F(OutOfMemoryTest, OperationsReportTheCodeAndSendNothing) {
    CVsmSessionInfo session("Jam", 48000, 24);
    // The length is passed apart from the text and leaves out the terminating zero, so "abc"
    // counts as 3.
    session.SetCustomSessionInfo(3, "abc");
    CVsmSessionInfo largeSession("Jam", 48000, 24);
    const std::vector<char> large(kLargeCustomInfo, 'x');
    // The payload is exactly 1 << 20 bytes, the same number that is later given to AtLeast. The
    // copy of it therefore meets the refusal limit while smaller allocations still succeed.
    largeSession.SetCustomSessionInfo(kLargeCustomInfo, large.data());
    const CVesmarId objects[] = {CVesmarId(1, 2, 3, 4)};
    CVqsRendering* source = Rendering(kSourceRend);

    // The choice decides how far an operation gets: kBlocks uses FailingAllocation::Blocks(),
    // while kLargePayload refuses only requests of 1 << 20 bytes or more, so that row fails at the
    // copy of the custom information.
    enum Refusal { kBlocks, kLargePayload };
    const struct {
        const char* what;
        Refusal refusal;
        // Each entry is run twice, once with memory refused and once with it back, so it must be
        // repeatable. The facade's calls throw and go through ThrownCode to become a result; the
        // asset's two calls return theirs directly. The lambdas capture by reference and use the
        // locals above.
        std::function<int32_t()> call;
    } cases[] = {
        {"RegisterCustomDataType", kBlocks,
         [&] {
             return ThrownCode([&] { m_services->RegisterCustomDataType(CVesmarId(5, 6, 7, 8)); });
         }},
        {"LoadSession", kBlocks, [&] { return ThrownCode([&] { m_services->LoadSession(12); }); }},
        {"RequestLoadSession", kBlocks,
         [&] { return ThrownCode([&] { m_services->RequestLoadSession("Pick"); }); }},
        {"RequestLoadSession4", kBlocks,
         [&] {
             return ThrownCode([&] { m_services->RequestLoadSession4(1, 2, 44100, 16, nullptr); });
         }},
        {"RequestCreateSession", kBlocks,
         [&] { return ThrownCode([&] { m_services->RequestCreateSession(&session, nullptr); }); }},
        {"RequestCreateSession, its custom information copied", kLargePayload,
         [&] {
             return ThrownCode([&] { m_services->RequestCreateSession(&largeSession, nullptr); });
         }},
        {"RequestEditPermissions", kBlocks,
         [&] { return ThrownCode([&] { m_services->RequestEditPermissions(nullptr); }); }},
        {"EditSessionPermissions", kBlocks,
         [&] { return ThrownCode([&] { m_services->EditSessionPermissions(3); }); }},
        {"EditProjectPermissions", kBlocks,
         [&] { return ThrownCode([&] { m_services->EditProjectPermissions(4); }); }},
        {"SendYoMamasRequest", kBlocks,
         [&] {
             return ThrownCode([&] { m_services->SendYoMamasRequest("Take 2", 1, 44100, 16); });
         }},
        {"Pause", kBlocks, [&] { return ThrownCode([&] { m_services->Pause(true); }); }},
        {"SetOwnership", kBlocks,
         [&] {
             return ThrownCode(
                 [&] { m_services->SetOwnership(1, objects, CVesmarId(0, 0, 0, 9)); });
         }},
        {"RequestMedia", kBlocks, [&] { return m_asset->RequestMedia(kSourceRend); }},
        {"CompressMedia", kBlocks, [&] { return m_asset->CompressMedia(kNoLossRend); }},
    };
    // The rows share one facade, asset and peer, so whatever a row leaves behind is seen by the
    // next one. The clearing at the top and bottom of the loop keeps them independent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_peer->clear();
        // Read before the refusal starts, so that the comparison further down shows whether the
        // failed call changed it.
        const std::string target = source->GetDownloadTargetPath();
        int32_t result = VSM_OK;
        {
            // The refusal lasts as long as this object, so the inner braces decide when memory
            // comes back. The result is declared outside them to be checked afterwards.
            const FailingAllocation refusing = c.refusal == kBlocks
                                                   ? FailingAllocation::Blocks()
                                                   : FailingAllocation::AtLeast(kLargeCustomInfo);
            result = c.call();
            // Shows that the operation really met a refused allocation, and did not return the
            // same code for another reason.
            EXPECT_GT(refusing.Refused(), 0u);
        }
        EXPECT_EQ(result, VSM_E_OUT_OF_MEMORY);
        EXPECT_TRUE(m_peer->blocks().empty());
        EXPECT_EQ(source->GetDownloadTargetPath(), target) << "a refused download keeps its target";
        EXPECT_EQ(m_asset->GetPendingWord(), 0) << "a refused compression is not pending";

        // Memory back, the same operation goes through: nothing was left half done.
        EXPECT_EQ(c.call(), VSM_OK);
        // Exactly one block, because the peer was cleared before the refused attempt: a block from
        // that attempt would make this 2.
        EXPECT_EQ(m_peer->blocks().size(), 1u);
        // The check above expects a pending word of 0 in every row, so a compression that went
        // through must not stay pending into a later one.
        m_asset->ClearRenderingPending(kNoLossRend);
    }
}

TEST_F(OutOfMemoryTest, ARefusedDownloadLeavesNoEmptyTarget) {
    {
        const FailingAllocation refusing = FailingAllocation::Blocks();
        // The refusal ends with the braces, so the path below is built and looked up with memory
        // available again.
        ASSERT_EQ(m_asset->RequestMedia(kSourceRend), VSM_E_OUT_OF_MEMORY);
    }
    EXPECT_FALSE(CCacheServices::PathExists(CacheFolder() + "/Cache/Media/take.wav"))
        << "an empty file would pass for media nobody fetches";
}

} // namespace
