// The blocks the media requests send to the control application, byte for
// byte, and the requests that must send nothing; the pending bit after each.
#include "tests/services/MediaFixture.h"

#include "foundation/BigEndian.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/RenderParameters.h"
#include "foundation/StreamOperators.h"
#include "foundation/VsmMediaFormat.h"
#include "media/AwaitedRequests.h"
#include "persistence/PlugInDescriptor.h"
#include "platform/FileTimes.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace vsm::test;

namespace {

constexpr RendClassType kSourceClass = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kStandardClass = ASSET_STANDARD_REND_CLASS;
constexpr RendClassType kPreview = ASSET_PREVIEW_REND_CLASS;
constexpr RendClassType kNoLoss = ASSET_NO_LOSS_REND_CLASS;
constexpr RendStateType kCompressedState = ASSET_COMPRESSED_REND_STATE;
constexpr RendStateType kDecompressedState = ASSET_DECOMPRESSED_REND_STATE;
// Both processes use this title: the mediaPeer child gives it to its window, and the killed-peer
// case looks the window up by it.
constexpr char kPeerTitle[] = "Media test peer";
// The source file's size: a compression needs it and a tenth more.
constexpr int32_t kSourceSize = 1005;
// Integer division drops the fraction: 1005 + 100 = 1105 bytes. The cases below script 1104 as one
// byte short and 1105 as just enough.
constexpr uint64_t kNeeded = kSourceSize + kSourceSize / 10;

using Bytes = std::vector<uint8_t>;

// An independent writer of the expected bytes.
struct Expected {
    // Each writer appends here and returns the same object, so a chain lists the fields in wire
    // order. The chains start from a temporary, so callers must copy bytes out within the same
    // statement; a reference to it would dangle.
    Bytes bytes;
    // Writes the low byte first, as the words of a block's fixed part go: 202 becomes CA 00 00 00.
    Expected& Le(uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // Writes the high byte first, as the words inside a payload go: 4 becomes 00 00 00 04. Mixing
    // up Le and Be keeps the length right but breaks the byte comparison.
    Expected& Be(uint32_t value) {
        uint8_t word[4];
        vsm::be::Put32(word, value);
        bytes.insert(bytes.end(), word, word + 4);
        return *this;
    }
    // Four big-endian words, 16 bytes. CancelBlock does not use this, because there the id stands
    // in the fixed part and its words go little-endian.
    Expected& Id(const CId& id) {
        return Be(id.GetD1()).Be(id.GetD2()).Be(id.GetD3()).Be(id.GetD4());
    }
    // A big-endian length, then the characters with no terminator and no padding: "2.1" takes 4 +
    // 3 = 7 bytes. The next field follows directly, so one wrong length shifts everything after
    // it.
    Expected& Text(const std::string& text) {
        Be(static_cast<uint32_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    Expected& Raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// A payload block's fixed part and its payload after it.
Bytes PayloadBlock(int32_t code, int32_t handler, const Bytes& payload) {
    Expected block;
    // Six little-endian words make 24 bytes, which is the number in the second word. The fifth
    // word holds the payload's size, and the payload starts right after the sixth.
    block.Le(code).Le(24).Le(handler).Le(1).Le(static_cast<uint32_t>(payload.size())).Le(0);
    return block.Raw(payload).bytes;
}

// A record in its stream form, written by the store (tested with the store).
template <class Record> Bytes RecordBytes(const Record& record) {
    CPersistentMemoryBuffer store(256);
    store << record;
    const auto* data = static_cast<const uint8_t*>(store.GetBuffer());
    // The bytes are copied out because the pointer comes from the local store, which is gone once
    // this function returns.
    return Bytes(data, data + store.GetSize());
}

// The caller owns the result and gives it back with CVsmMediaFormat::Delete. Callers use a
// different length and value for each state (72 and 11, 68 and 22), so two formats sent in the
// wrong order would change the block.
CVsmMediaFormat* Format(uint32_t length, int32_t value) {
    CVsmMediaFormat* format = CVsmMediaFormat::New(length);
    format->SetValue(value);
    return format;
}

// Adds to the fixture's asset a decompressed source of a known size, so the free space a request
// needs can be worked out to the byte.
class MediaRequestsTest : public MediaTest {
protected:
    void SetUp() override {
        // The base must run first, since it makes the project and the asset that the source is set
        // on.
        MediaTest::SetUp();
        const CVsmFileLocator file(MediaFile("take.wav", std::string(kSourceSize, 's')).c_str());
        ASSERT_EQ(m_asset->SetSourceMediaFile(kSourceClass, kDecompressedState, &file), VSM_OK);
    }

    // A standard rendering with compressed media and everything a
    // decompression sends.
    CVqsRendering* CompressedRendering(bool withFormats = true) {
        // Each call adds another rendering of the standard class. A test that calls this twice
        // moves the second one to the preview class before it requests anything by class, so that
        // the class names one rendering.
        CVqsRendering* standard = nullptr;
        EXPECT_EQ(m_asset->CreateRendering(&standard), VSM_OK);
        standard->SetClass(kStandardClass, true);
        const CVsmFileLocator coded(MediaFile("take.wav.RT", "coded").c_str());
        EXPECT_EQ(standard->SetMediaFile(kCompressedState, &coded, true), VSM_OK);
        // Without formats the rendering still has compressed media, so a decompression gets as far
        // as looking for them and ends with VSM_E_NO_MEDIA_FORMAT.
        if (withFormats) {
            CVsmMediaFormat* compressed = Format(72, 11);
            CVsmMediaFormat* decompressed = Format(68, 22);
            standard->SetMediaFormat(kCompressedState, compressed, true);
            standard->SetMediaFormat(kDecompressedState, decompressed, true);
            // The local formats are released here. A test that needs them for an expected block
            // builds equal ones again from the same lengths and values.
            CVsmMediaFormat::Delete(compressed);
            CVsmMediaFormat::Delete(decompressed);
        }
        return standard;
    }

    bool Pending(RendClassType renderClass) {
        // A class of value n owns bit n - 1: for class 2 a pending word of binary 10 is shifted by
        // one and gives 1. The class must be at least 1, as a shift by a negative count is
        // undefined.
        return (m_asset->GetPendingWord() >> (renderClass - 1)) & 1;
    }

    std::string CacheFile(const std::string& relative) { return CacheFolder() + "/" + relative; }
};

} // namespace

// A control application in a process of its own, which can therefore be killed while another
// process still holds its window's handle. It only pumps messages; the test that starts it ends it
// with SIGKILL, so the return after the loop is not reached there.
VSM_TEST_CHILD(mediaPeer) {
    const auto window = vsm::platform::createWindow(kPeerTitle, vsm::platform::defaultWindowProc);
    if (!window)
        return 1;
    vsm::platform::Message message;
    while (vsm::platform::getMessage(message))
        vsm::platform::dispatchMessage(message);
    return 0;
}

TEST_F(MediaRequestsTest, CancelBlock) {
    const CId original = m_asset->GetObjectId();
    // A fixed id lets the expected block be written out as plain numbers. The real id is kept
    // above and put back once the block has gone, before the asset is used further.
    m_asset->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, CId(1, 2, 3, 4));
    ASSERT_EQ(m_asset->MarkRenderingPending(kStandardClass), VSM_OK);
    EXPECT_EQ(m_asset->CancelRendering(kStandardClass), VSM_OK);
    m_asset->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, original);
    // Nine little-endian words, 36 bytes in all, as the second word says. There is no payload: the
    // words 1, 2, 3, 4 are the asset's id.
    const Bytes expected =
        Expected().Le(202).Le(36).Le(2).Le(0).Le(1).Le(2).Le(3).Le(4).Le(2).bytes;
    // An assertion that stops the test, because the next line indexes the first block.
    ASSERT_EQ(m_peer->blocks().size(), 1u);
    EXPECT_EQ(m_peer->blocks()[0], expected);
    EXPECT_FALSE(Pending(kStandardClass));

    // A refused cancellation keeps the bit; with nobody there, nothing runs.
    ASSERT_EQ(m_asset->MarkRenderingPending(kStandardClass), VSM_OK);
    // Scripts what the recording peer returns for this message, so the refusal comes back as the
    // result of CancelRendering itself.
    m_peer->answer(MSG_CANCEL_RENDERING, VSM_E_CANNOT_CANCEL);
    EXPECT_EQ(m_asset->CancelRendering(kStandardClass), VSM_E_CANNOT_CANCEL);
    EXPECT_TRUE(Pending(kStandardClass));
    // A zero handle means no peer. A cancellation then succeeds and clears the bit, while the
    // media requests answer VSM_E_NO_MESSENGER in the same state.
    m_messenger->SetRemoteWnd(0);
    EXPECT_EQ(m_asset->CancelRendering(kStandardClass), VSM_OK);
    EXPECT_FALSE(Pending(kStandardClass));
}

TEST_F(MediaRequestsTest, DownloadBlockAndItsEmptyTarget) {
    CVqsRendering* source = Rendering(kSourceClass);
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    const std::string target = CacheFile("Cache/Media/take.wav");
    EXPECT_EQ(source->GetDownloadTargetPath(), target);
    // The request itself makes the file, which reserves the name before anything is downloaded.
    // The second request below relies on this to find the name taken.
    EXPECT_EQ(vsm::platform::fileStatus(target)->size, 0u) << "created empty";
    const Bytes payload = Expected()
                              .Id(m_asset->GetObjectId())
                              .Id(source->GetObjectId())
                              .Id(source->GetMediaId())
                              .Be(kSourceClass)
                              .Text(target)
                              .Text(m_services->MakeCacheFileName(source->GetObjectId()))
                              .bytes;
    ASSERT_EQ(m_peer->blocks().size(), 1u);
    EXPECT_EQ(m_peer->blocks()[0], PayloadBlock(101, 1, payload));

    // A second request finds the first target taken and numbers the name.
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    // The number goes before the extension. The path returned is now that of the newer request,
    // although the first still waits.
    EXPECT_EQ(source->GetDownloadTargetPath(), CacheFile("Cache/Media/take.1.wav"));
}

TEST_F(MediaRequestsTest, DownloadsThatSendNothingKeepTheEarlierTarget) {
    CVqsRendering* source = Rendering(kSourceClass);
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    const std::string first = source->GetDownloadTargetPath();
    // Forgets the block of the successful request, so that the check for no blocks below covers
    // only the two failures.
    m_peer->clear();

    // A download needs just the media's own size, without the tenth that a compression adds: 1004
    // bytes are refused. Raising the space to 1005 then removes that reason, so the next failure
    // can come only from the missing peer.
    FreeSpace(kSourceSize - 1);
    EXPECT_EQ(m_asset->RequestMedia(kSourceClass), VSM_E_DISK_SPACE);
    FreeSpace(kSourceSize);
    m_messenger->SetRemoteWnd(0);
    EXPECT_EQ(m_asset->RequestMedia(kSourceClass), VSM_E_NO_MESSENGER);
    EXPECT_EQ(source->GetDownloadTargetPath(), first);
    EXPECT_TRUE(m_peer->blocks().empty());
    // The name take.wav is held by the first request, so a further one would have taken
    // take.1.wav.
    EXPECT_FALSE(CCacheServices::PathExists(CacheFile("Cache/Media/take.1.wav")))
        << "a target nobody will write is not left behind";
}

// Every name a download could take is another asset's media: the request is
// refused, nothing goes to the control application (which would take a file
// of the listed size for this media), and no file there is touched.
TEST_F(MediaRequestsTest, ADownloadWithEveryNameTakenIsRefusedAndTouchesNoFile) {
    const std::string named = m_folder.file("named");
    ASSERT_EQ(::mkdir(named.c_str(), 0700), 0);
    const CVsmFileLocator namedFolder(named.c_str());
    const struct {
        const char* what;
        std::string folder;
        std::function<int32_t()> request;
    } cases[] = {
        {"into the cache", CacheFile("Cache/Media"),
         [&] { return m_asset->RequestMedia(kSourceClass); }},
        {"into a named folder", named,
         [&] { return m_asset->RequestMediaToLocator(kSourceClass, &namedFolder); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> others{c.folder + "/take.wav"};
        // The plain name and the numbers 1 to 999 make 1000 files, which uses up every name a
        // download tries.
        for (int k = 1; k <= 999; ++k)
            others.push_back(c.folder + "/take." + std::to_string(k) + ".wav");
        for (const std::string& other : others)
            std::ofstream(other, std::ios::binary) << "another asset's media";
        m_peer->clear();

        EXPECT_EQ(c.request(), VSM_E_UNKNOWN);
        EXPECT_TRUE(m_peer->blocks().empty());
        EXPECT_TRUE(Rendering(kSourceClass)->GetDownloadTargets().empty());
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(c.folder)) {
            (void)entry;
            ++files;
        }
        // The count works both ways: 1000 entries show that the loop above really made its files,
        // since a failed ofstream reports nothing, and that the request neither added nor removed
        // one.
        EXPECT_EQ(files, others.size()) << "no file is made there";
        // The first and last names tried stand for the rest. The text written is 21 bytes long, so
        // a file emptied as a new target would show size 0.
        for (const std::string& other : {others.front(), others.back()})
            EXPECT_EQ(vsm::platform::fileStatus(other)->size, 21u) << other;
    }
}

TEST_F(MediaRequestsTest, CompressBlockInItsFieldOrder) {
    // Four different words, so that this id cannot be mistaken for another field or pass with its
    // words in the wrong order.
    CId dataKind(9, 8, 7, 6);
    m_asset->CPersistent::SetVesmarIdProperty(PROP_DATA_KIND, dataKind);
    ASSERT_EQ(m_asset->CompressMedia(kPreview), VSM_OK);
    // A compression appends its suffix to the whole file name and goes to the Compressed folder.
    // The decompression below turns take.wav.RT into take.RT.wav in the Media folder, which keeps
    // the media's extension last.
    const std::string target = CacheFile("Cache/Compressed/take.wav.RP");
    const Bytes payload = Expected()
                              .Be(kPreview)
                              .Id(m_asset->GetObjectId())
                              .Id(dataKind)
                              .Text(m_folder.file("take.wav"))
                              .Text(target)
                              .bytes;
    ASSERT_EQ(m_peer->blocks().size(), 1u);
    EXPECT_EQ(m_peer->blocks()[0], PayloadBlock(200, 2, payload));
    EXPECT_TRUE(CCacheServices::PathExists(target)) << "created empty before the send";
    EXPECT_TRUE(Pending(kPreview)) << "until the outcome arrives";
}

TEST_F(MediaRequestsTest, DecompressBlockInItsFieldOrder) {
    CVqsRendering* standard = CompressedRendering();
    const PlugInDescriptor plugIn{CVesmarId(CId(5, 6, 7, 8)), "Quib", "lossless", "2.1"};
    standard->SetPlugInDesc(plugIn, true);
    RenderParameters* params = NewRenderParameters(70);
    // A value other than zero inside the parameters shows that their content is sent, not just a
    // record of the right length.
    params->GetParameters()[1] = 0xAB;
    standard->SetRenderParams(params, true);

    ASSERT_EQ(m_asset->DecompressMedia(kStandardClass), VSM_OK);
    CVsmMediaFormat* compressed = Format(72, 11);
    CVsmMediaFormat* decompressed = Format(68, 22);
    // The third field is the data kind that the compression test sets. It is left unset here, so
    // NoId goes in its place.
    const Bytes payload = Expected()
                              .Be(kStandardClass)
                              .Id(m_asset->GetObjectId())
                              .Id(CId::NoId())
                              .Text(m_folder.file("take.wav.RT"))
                              .Text(CacheFile("Cache/Media/take.RT.wav"))
                              .Id(standard->GetObjectId())
                              .Id(CId(5, 6, 7, 8))
                              .Text("Quib")
                              .Text("lossless")
                              .Text("2.1")
                              .Raw(RecordBytes(*params))
                              .Raw(RecordBytes(*compressed))
                              .Raw(RecordBytes(*decompressed))
                              .bytes;
    CVsmMediaFormat::Delete(compressed);
    CVsmMediaFormat::Delete(decompressed);
    // Released only now, because the expected payload above reads the record from it.
    DeleteRenderParameters(params);
    ASSERT_EQ(m_peer->blocks().size(), 1u);
    EXPECT_EQ(m_peer->blocks()[0], PayloadBlock(201, 2, payload));
    EXPECT_TRUE(Pending(kStandardClass));

    // Without render parameters an empty record goes.
    CVqsRendering* bare = CompressedRendering();
    // The first rendering already has the standard class, so this one is moved to the preview
    // class, by which the request below finds it.
    bare->SetClass(kPreview, true);
    m_peer->clear();
    ASSERT_EQ(m_asset->DecompressMedia(kPreview), VSM_OK);
    // A record of the header alone, with no parameters after it.
    RenderParameters* empty = NewRenderParameters(RenderParameters::kHeaderSize);
    const Bytes emptyRecord = RecordBytes(*empty);
    DeleteRenderParameters(empty);
    // Unlike the index operator, at() throws when nothing was sent, so the test fails instead of
    // reading past the end.
    const Bytes sent = m_peer->blocks().at(0);
    // Only the presence of the empty record matters here, so it is searched for anywhere in the
    // block. The test above has already fixed the field order.
    EXPECT_NE(std::search(sent.begin(), sent.end(), emptyRecord.begin(), emptyRecord.end()),
              sent.end());
}

TEST_F(MediaRequestsTest, RequestsThatSendNothing) {
    ASSERT_EQ(CompressedRendering()->GetClass(), kStandardClass);
    CVqsRendering* noFormats = CompressedRendering(false);
    noFormats->SetClass(kPreview, true);
    CVqsAsset* memoryAsset = nullptr;
    ASSERT_EQ(m_project->CreateAsset(&memoryAsset), VSM_OK);
    ASSERT_EQ(memoryAsset->SetSourceMediaRam(kSourceClass, kDecompressedState, "pcm", 3), VSM_OK);
    // Declared outside the table so that the child object outlives the arrange step that starts
    // it.
    std::unique_ptr<ChildProcess> killedPeer;

    enum Request { kCompress, kDecompress };
    // The cases run in order and build on each other. The pending bit from "just enough" is what
    // makes the next case already pending, and scripted space, answers and the peer's handle stay
    // until a later case changes them. Moving or removing a case can change the result of those
    // after it.
    const struct {
        const char* what;
        std::function<void()> arrange;
        CVqsAsset* asset;
        Request request;
        RendClassType renderClass;
        int32_t result;
        bool sent;
        bool pendingAfter;
    } cases[] = {
        {"free space a byte short", [] { FreeSpace(kNeeded - 1); }, m_asset, kCompress, kNoLoss,
         VSM_E_DISK_SPACE, false, false},
        {"free space just enough", [] { FreeSpace(kNeeded); }, m_asset, kCompress, kNoLoss, VSM_OK,
         true, true},
        {"already pending", [] {}, m_asset, kCompress, kNoLoss, VSM_E_ALREADY_RENDERING, false,
         true},
        {"already compressed", [] {}, m_asset, kCompress, kStandardClass, VSM_S_ALREADY_COMPRESSED,
         false, false},
        {"decompression short of space", [] { FreeSpace(kNeeded - 1); }, m_asset, kDecompress,
         kStandardClass, VSM_E_DISK_SPACE, false, false},
        {"no formats to decode with", [] { FreeSpace(kNeeded); }, m_asset, kDecompress, kPreview,
         VSM_E_NO_MEDIA_FORMAT, false, false},
        {"media held in memory", [] {}, memoryAsset, kCompress, kStandardClass, VSM_E_NOT_SUPPORTED,
         false, false},
        {"the peer refuses", [&] { m_peer->answer(MSG_DECOMPRESS_MEDIA, VSM_E_NO_PLUGINS); },
         m_asset, kDecompress, kStandardClass, VSM_E_NO_PLUGINS, true, false},
        {"no peer", [&] { m_messenger->SetRemoteWnd(0); }, m_asset, kDecompress, kStandardClass,
         VSM_E_NO_MESSENGER, false, false},
        {"a killed peer",
         [&] {
             killedPeer = std::make_unique<ChildProcess>(ChildProcess::start("mediaPeer"));
             vsm::platform::WindowHandle window = 0;
             // The child makes its window some time after it starts, so the lookup is repeated
             // until the title is found.
             vsm::test::Eventually(
                 [&] { return (window = vsm::platform::findWindow(kPeerTitle)) != 0; });
             ASSERT_NE(window, 0u);
             // The handle is set while the window still exists, then its owner is killed. Waiting
             // for the child makes sure the process has ended before the request is made, so the
             // messenger holds a handle with nobody behind it.
             m_messenger->SetRemoteWnd(window);
             killedPeer->kill(SIGKILL);
             killedPeer->wait();
         },
         m_asset, kDecompress, kStandardClass, VSM_E_NO_MESSENGER, false, false},
    };
    for (const auto& c : cases) {
        m_peer->clear();
        c.arrange();
        const int32_t result = c.request == kCompress ? c.asset->CompressMedia(c.renderClass)
                                                      : c.asset->DecompressMedia(c.renderClass);
        // These checks do not stop the loop, so one run reports every case that fails, each under
        // its own name.
        EXPECT_EQ(result, c.result) << c.what;
        // The refusing peer is the one decompression case that sends a block. Its pending bit is
        // still off afterwards, so a refusal takes back what the request had marked.
        EXPECT_EQ(!m_peer->blocks().empty(), c.sent) << c.what;
        // The same shift as in Pending, but on the case's own asset, because one case uses the
        // memory asset.
        EXPECT_EQ((c.asset->GetPendingWord() >> (c.renderClass - 1)) & 1, c.pendingAfter ? 1u : 0u)
            << c.what;
    }
    // Covers each decompression above, including the one the peer refused after the block had
    // gone.
    EXPECT_FALSE(CCacheServices::PathExists(CacheFile("Cache/Media/take.RT.wav")))
        << "a target nobody will write is not left behind";

    // Decompressing what is already decompressed answers its own code.
    m_messenger->SetRemoteWnd(m_peer->handle());
    // Takes back the scripted refusal, so that it cannot influence the answer checked below.
    m_peer->answer(MSG_DECOMPRESS_MEDIA, VSM_OK);
    CVqsRendering* standard = Rendering(kStandardClass);
    const CVsmFileLocator decoded(MediaFile("take.RT.wav").c_str());
    ASSERT_EQ(standard->SetMediaFile(kDecompressedState, &decoded, false), VSM_OK);
    m_peer->clear();
    EXPECT_EQ(m_asset->DecompressMedia(kStandardClass), VSM_S_ALREADY_DECOMPRESSED);
    EXPECT_TRUE(m_peer->blocks().empty());
    EXPECT_FALSE(Pending(kStandardClass));
}

// The host's thread asks every second whether the control application holds
// work: each media request counts from when it goes until its outcome (or its
// withdrawal), and asking walks no object, so it never waits for another
// thread's change of the registry.
TEST_F(MediaRequestsTest, HeldWorkIsCountedAsRequestsBeginAndEnd) {
    EXPECT_FALSE(m_services->HoldsControlApplicationWork());
    CVqsRendering* source = Rendering(kSourceClass);
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    // Two requests for the same media count as two, and each has to end on its own before the work
    // is no longer held.
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    EXPECT_TRUE(m_services->HoldsControlApplicationWork());
    source->TakeFailedDownloadTarget();
    EXPECT_TRUE(m_services->HoldsControlApplicationWork()) << "one download still waits";
    // The media reached the other target.
    vsm::test::writeFile(source->GetDownloadTargetPath(), "media");
    // The file must have content first: the request created it empty, and writing to it above is
    // what lets it be taken as arrived. That ends the second and last download.
    EXPECT_FALSE(source->TakeArrivedDownloadTarget().empty());
    EXPECT_FALSE(m_services->HoldsControlApplicationWork());

    ASSERT_EQ(m_asset->MarkRenderingPending(kStandardClass), VSM_OK);
    ASSERT_EQ(m_asset->MarkRenderingPending(kPreview), VSM_OK);
    m_asset->ClearRenderingPending(kStandardClass);
    EXPECT_TRUE(m_services->HoldsControlApplicationWork()) << "the preview still renders";
    {
        // Another thread changes the registry for as long as the test says.
        std::atomic<bool> changing{false};
        std::atomic<bool> done{false};
        // Holds the registry's change section until done is set, or until its own limit passes, so
        // that a failing check cannot keep the thread there forever.
        std::thread changer([&] {
            const CObjectRegistry::ChangeSection change;
            changing = true;
            vsm::test::Eventually([&] { return done.load(); }, 30000);
        });
        ASSERT_TRUE(vsm::test::Eventually([&] { return changing.load(); }));
        std::atomic<bool> answered{false};
        // Asked on a thread of its own, so that a check which does block shows up as a missing
        // answer instead of hanging the test. The preview still pending makes true the right
        // answer.
        std::thread asking([&] {
            EXPECT_TRUE(m_services->HoldsControlApplicationWork());
            answered = true;
        });
        EXPECT_TRUE(vsm::test::Eventually([&] { return answered.load(); }))
            << "the check waited for another thread's change";
        // Set before the joins: it lets the changer leave its section, which would also free a
        // check that had been waiting for it.
        done = true;
        changer.join();
        asking.join();
    }
    // An asset that goes takes its requests with it.
    m_asset->ClearRenderingPending(kPreview);
    EXPECT_FALSE(m_services->HoldsControlApplicationWork());
    ASSERT_EQ(m_asset->MarkRenderingPending(kPreview), VSM_OK);
    ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
    EXPECT_TRUE(m_services->HoldsControlApplicationWork());
    // One rendering is pending and one download waits at this point. Neither gets an outcome, so
    // only the asset's destruction can bring the count back to zero.
    delete m_asset;
    m_asset = nullptr;
    EXPECT_FALSE(m_services->HoldsControlApplicationWork());
}

// What the user removed waits for nothing: a download or a rendering asked
// for a removed asset, or a download of a rendering the user replaced, is no
// work the control application holds, also after it was lost (none of their
// answers would be taken). Destroying them later counts nothing twice.
TEST_F(MediaRequestsTest, RequestsOfWhatTheUserRemovedAreNoHeldWork) {
    // The rendering comes first because the asset has to survive that round; removing the whole
    // asset ends its use.
    for (const bool wholeAsset : {false, true}) {
        SCOPED_TRACE(wholeAsset ? "the asset removed" : "its rendering removed");
        // Logged on again after the loss of the last iteration's control
        // application.
        m_services->SetLoggedOn(true);
        // True only in the second round, since the first one removed and deleted the source
        // rendering.
        if (!Rendering(kSourceClass)) {
            const CVsmFileLocator file(MediaFile("again.wav", "again").c_str());
            ASSERT_EQ(m_asset->SetSourceMediaFile(kSourceClass, kDecompressedState, &file), VSM_OK);
        }
        // Posted before: a removal flags it for the next post.
        m_asset->CleanUpAfterBroadcast();
        CVqsRendering* source = Rendering(kSourceClass);
        source->CleanUpAfterBroadcast();
        ASSERT_EQ(m_asset->RequestMedia(kSourceClass), VSM_OK);
        if (wholeAsset) {
            ASSERT_EQ(m_asset->MarkRenderingPending(kStandardClass), VSM_OK);
        }
        EXPECT_TRUE(m_services->HoldsControlApplicationWork());
        if (wholeAsset) {
            ASSERT_EQ(m_asset->Remove(), VSM_OK);
        } else {
            ASSERT_EQ(m_asset->RemoveRendering(kSourceClass), VSM_OK);
        }
        // The removed rendering can still be found, so the count checked next fell because of the
        // removal and not because an object was destroyed.
        ASSERT_NE(m_services->FindObject(source->GetObjectId()), nullptr);
        EXPECT_FALSE(m_services->HoldsControlApplicationWork());
        m_services->EndWorkOfLostControlApplication(PeerLoss::Ended);
        EXPECT_FALSE(m_services->HoldsControlApplicationWork());
        // Destroys the rendering whose request was already counted off at its removal, which is
        // where a second count off could happen. In the other round the asset is deleted after the
        // loop.
        if (!wholeAsset)
            delete source;
    }
    delete m_asset;
    m_asset = nullptr;
    // With nothing counted off twice the total is 0, and adding one reads as 1. One count off too
    // many would give -1 + 1 = 0.
    vsm::media::CountAwaitedRequests(1);
    EXPECT_EQ(vsm::media::AwaitedRequests(), 1u) << "a removed request was counted off twice";
    // Puts the count back, because it is shared and does not belong to this test's objects.
    vsm::media::CountAwaitedRequests(-1);
}
