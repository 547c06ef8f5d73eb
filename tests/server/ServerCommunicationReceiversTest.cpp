// The services library's requests to the facade: what each block starts, and
// what is refused before anything happens.
#include "tests/server/FacadeFixture.h"
#include "tests/support/Hex.h"

#include "channel/MsgBlockReader.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/ErrorTable.h"
#include "platform/UserFolders.h"
#include "server/FacadeHooks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/GoldenBlock.h"
#include "tests/support/Hex.h"
#include "tests/support/Occurrences.h"
#include "tests/transactions/GateTxn.h"
#include "transactions/ServerTxn.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

using ::testing::HasSubstr;

namespace vsm::test {
namespace {

// Records what the facade asks of the later work and answers with gate
// transactions.
class RecordingHooks : public IFacadeHooks {
public:
    // Registers itself as the process-wide hooks for as long as it lives, so a test declares it
    // before the first facade call whose hook it wants to see. Only one can be in force at a time.
    RecordingHooks() { SetFacadeHooks(this); }
    // The gate opens before the hooks are unset, so a gate transaction still waiting on m_open is
    // let go even when a failed assertion leaves the test early.
    ~RecordingHooks() override {
        Release();
        SetFacadeHooks(nullptr);
    }
    // May be called by the test and again by the destructor. The flag is needed because a second
    // set_value on the same promise throws.
    void Release() {
        if (!m_released) {
            m_released = true;
            m_gate.set_value();
        }
    }

    // Each transaction handed out waits on the same gate, so one Release lets them all finish. No
    // pointer to them is kept here.
    CServerTxn* CreateSessionDownloadTxn() override {
        log.Add("CreateSessionDownloadTxn");
        return new GateTxn(m_open);
    }
    // The hook takes the number of recipients before the cost, the reverse of CreateDelivery's own
    // arguments. Logging them in the order received lets a test notice a swap.
    CServerTxn* CreateCreateDeliveryTxn(int64_t size, int32_t recipients, int32_t cost,
                                        const std::string& message,
                                        const std::string& name) override {
        log.Add(Line("CreateCreateDeliveryTxn", size, recipients, cost, message, name));
        return new GateTxn(m_open);
    }

    CallLog log;

private:
    std::promise<void> m_gate;
    // Must stay below m_gate: members are initialised in declaration order, and this one takes its
    // future from that promise. It is shared because get_future works only once, while several
    // transactions may wait.
    std::shared_future<void> m_open = m_gate.get_future().share();
    bool m_released = false;
};

// The delivery's blocks carry the script's address after the header.
constexpr int32_t kDeliveryBlockSize = 16 + static_cast<int32_t>(sizeof(void*));

// The id the facade answers by registering its built-in custom types; UnknownHostRegistersNothing
// shows that another id does not.
constexpr const char* kKnownProduct = "{7b9c7ae2-f38c-11d3-917d-0050048846e7}";

// The size counts the 16-byte header as well as the fields, so 16 means a block with no fields. A
// block passed straight to a facade method is not freed by the test; one sent through the
// messenger is.
CVsmMsg* Block(int32_t code, int32_t size) {
    return CVsmMsg::Allocate(code, size);
}

// Lays out 96 bytes: the header up to 16, the id at 16 to 31 and a 64-byte version text at 32 to
// 95. At most 63 characters are copied, leaving the last byte for the terminator.
CVsmMsg* ProductBlock(const char* product, const char* version) {
    CVsmMsg* block = Block(MSG_PRODUCT_INFO, 96);
    const CId id(product);
    std::memcpy(reinterpret_cast<uint8_t*>(block) + 16, id.GetData(), 16);
    std::strncpy(reinterpret_cast<char*>(block) + 32, version, 63);
    return block;
}

// A spool file of the user's own in the private temporary folder.
std::string PrivateSpool(const std::string& name) {
    // The file is left empty, since the tests need only its path and its existence. Mode 0600
    // keeps it to the user, and O_TRUNC reuses one left by an earlier run. The path is returned
    // even if the file could not be opened.
    const std::string path = platform::privateTempFolder() + "/" + name;
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    if (fd >= 0)
        ::close(fd);
    return path;
}

// Three texts of 1024 bytes follow the header, in the order change, media, comment: they start at
// 16, 16 + 1024 = 1040 and 1040 + 1024 = 2064, and the block ends at 3088. Each copy stops at 1023
// characters to leave room for the terminator.
CVsmMsg* PostBlock(const std::string& change, const std::string& media,
                   const std::string& comment) {
    CVsmMsg* block = Block(MSG_POST, 3088);
    auto* bytes = reinterpret_cast<char*>(block);
    std::strncpy(bytes + 16, change.c_str(), 1023);
    std::strncpy(bytes + 1040, media.c_str(), 1023);
    std::strncpy(bytes + 2064, comment.c_str(), 1023);
    return block;
}

class ServerCommunicationReceiversTest : public FacadeFixture {};

// Calls the receivers directly and checks the code each returns. The loop logs on at the first
// case that needs it and never logs off, so the logged-off cases have to come first in the table.
TEST_F(ServerCommunicationReceiversTest, RefusesWhatItCannotServe) {
    struct Case {
        const char* name;
        bool logOn;
        std::function<int32_t(CServerCommunication&)> call;
        uint32_t code;
    };
    const Case cases[] = {
        {"media while logged off", false,
         [](CServerCommunication& f) {
             // The payload keeps the missing logon as the only cause: when logged on, the same
             // block without a payload is refused with 0x88140102.
             CVsmMsg* block = Block(MSG_REQUEST_MEDIA, 24);
             block->InitWithPayload(MSG_REQUEST_MEDIA, 24, "x", 1);
             return f.DownloadMedia(block);
         },
         0x88140103},
        {"whole session while logged off", false,
         [](CServerCommunication& f) { return f.ReloadProject(Block(MSG_RELOAD_PROJECT, 16)); },
         0x88140103},
        {"custom type while logged off", false,
         [](CServerCommunication& f) {
             return f.RegisterCustomDataType(Block(MSG_REGISTER_CUSTOM_DATA_TYPE, 32));
         },
         0x88140103},
        {"cancel without a post", true,
         [](CServerCommunication& f) { return f.CancelBroadcast(Block(MSG_CANCEL_POST, 16)); },
         0x88140105},
        {"post block of the wrong size", true,
         [](CServerCommunication& f) { return f.Post(Block(MSG_POST, 3084)); }, 0x88140102},
        {"post text without its end", true,
         [](CServerCommunication& f) {
             // The block has its proper size, but all 1024 bytes of the first text, 16 to 1039,
             // are filled, so no terminator is found within the field.
             CVsmMsg* block = Block(MSG_POST, 3088);
             std::memset(reinterpret_cast<char*>(block) + 16, 'a', 1024);
             return f.Post(block);
         },
         0x88140102},
        {"post naming a file outside the private folder", true,
         [](CServerCommunication& f) {
             // The media path is an acceptable one, so the refusal can come only from the change
             // path.
             return f.Post(PostBlock("/etc/passwd", PrivateSpool("media.spl"), ""));
         },
         0x88140102},
        {"post naming a link", true,
         [](CServerCommunication& f) {
             // Both the link and its target lie in the private folder, so being a link is all that
             // sets this path apart. An old link is removed first because symlink fails when the
             // name is taken.
             const std::string link = platform::privateTempFolder() + "/link.spl";
             ::unlink(link.c_str());
             (void)::symlink(PrivateSpool("target.spl").c_str(), link.c_str());
             return f.Post(PostBlock(link, PrivateSpool("media.spl"), ""));
         },
         0x88140102},
        {"media request without payload", true,
         [](CServerCommunication& f) { return f.DownloadMedia(Block(MSG_REQUEST_MEDIA, 24)); },
         0x88140102},
        {"media request cut short", true,
         [](CServerCommunication& f) {
             CVsmMsg* block = Block(MSG_REQUEST_MEDIA, 24);
             // The length is passed explicitly because the literal begins with zero bytes and
             // would count as empty if measured as a string.
             block->InitWithPayload(MSG_REQUEST_MEDIA, 24, "\0\0\0\1", 4);
             return f.DownloadMedia(block);
         },
         0x88140102},
        {"pause block too short", true,
         [](CServerCommunication& f) { return f.Pause(Block(MSG_PAUSE, 16)); }, 0x88140102},
        {"join block too long", true,
         [](CServerCommunication& f) { return f.LoadSession(Block(MSG_LOAD_SESSION, 24)); },
         0x88140102},
        {"session name without its end", true,
         [](CServerCommunication& f) {
             CVsmMsg* block = Block(MSG_YOMAMAS_REQUEST, 92);
             // Fills the 64-byte name at 16 to 79 to its last byte. The size of 92 is the accepted
             // one, so only the missing terminator is at fault.
             std::memset(reinterpret_cast<char*>(block) + 16, 'n', 64);
             return f.OnCreateSessionMsg(block);
         },
         0x88140102},
        {"ownership block without payload", true,
         [](CServerCommunication& f) { return f.SetOwnership(Block(MSG_SET_OWNERSHIP, 28)); },
         0x88140102},
        {"product version without its end", true,
         [](CServerCommunication& f) {
             // A known product id leaves the version as the only thing to refuse; its 64 bytes are
             // then overwritten up to the end of the block.
             CVsmMsg* block = ProductBlock(kKnownProduct, "");
             std::memset(reinterpret_cast<char*>(block) + 32, 'v', 64);
             return f.OnProductInfoMsg(block);
         },
         0x88140102},
    };
    RecordingHooks hooks;
    bool loggedOn = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs once, at the first case marked logOn. An ASSERT is used because every later case
        // would otherwise report the wrong refusal.
        if (c.logOn && !loggedOn) {
            loggedOn = LogOnAnn();
            ASSERT_TRUE(loggedOn);
        }
        // The facade returns a signed 32-bit result, while codes such as 0x88140102 have the top
        // bit set, so both sides are compared as unsigned.
        EXPECT_EQ(static_cast<uint32_t>(c.call(*facade)), c.code);
        // Checked after each case rather than once at the end, so the trace names the block that
        // left work queued or a post state behind.
        EXPECT_FALSE(Handler().IsBusy());
        EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    }
    // One check covers every case, since the log is never cleared: no refused block got as far as
    // asking a hook for a transaction.
    EXPECT_TRUE(hooks.log.Lines().empty());
    EXPECT_EQ(facade->GetProductVersion(), "");
}

// Sends the blocks through the messenger instead of calling the receivers, so it also covers the
// dispatch by message code and the way the result travels back to the sender.
TEST_F(ServerCommunicationReceiversTest, TheSenderHearsWhyItsBlockWasRefused) {
    struct Case {
        const char* name;
        bool logOn;
        // A function rather than a ready block, so that each block is allocated just before it is
        // sent and freed right after.
        std::function<CVsmMsg*()> block;
        uint32_t code;
    };
    // Returns a function that builds the block later. The inner capture is by value because the
    // outer parameters are gone by the time it is called.
    auto bare = [](int32_t code, int32_t size) { return [=] { return Block(code, size); }; };
    // For the messages that carry a payload: one byte is present, so the block is not refused
    // merely for having none.
    auto withPayload = [](int32_t code, int32_t size) {
        return [=] {
            CVsmMsg* block = Block(code, size);
            block->InitWithPayload(code, size, "x", 1);
            return block;
        };
    };
    // Each receiver of the library's blocks, a block one word off its
    // layout; then the requests that need a logon, sent without one.
    const Case cases[] = {
        {"post", true, bare(MSG_POST, 3092), 0x88140102},
        {"media", true, withPayload(MSG_REQUEST_MEDIA, 28), 0x88140102},
        {"cancel all", true, bare(MSG_CANCEL_ALL_TRANSACTIONS, 20), 0x88140102},
        {"custom type", true, bare(MSG_REGISTER_CUSTOM_DATA_TYPE, 28), 0x88140102},
        {"whole session", true, bare(MSG_RELOAD_PROJECT, 20), 0x88140102},
        {"pause", true, bare(MSG_PAUSE, 24), 0x88140102},
        {"cancel post", true, bare(MSG_CANCEL_POST, 20), 0x88140102},
        {"updates on", true, bare(MSG_ENABLE_POST_RECEIVE, 20), 0x88140102},
        {"updates off", true, bare(MSG_DISABLE_POST_RECEIVE, 20), 0x88140102},
        {"join", true, bare(MSG_LOAD_SESSION, 16), 0x88140102},
        {"new session", true, bare(MSG_YOMAMAS_REQUEST, 88), 0x88140102},
        {"hand over", true, withPayload(MSG_SET_OWNERSHIP, 32), 0x88140102},
        {"ask to own", true, withPayload(MSG_REQUEST_OWNERSHIP, 24), 0x88140102},
        {"product", true, bare(MSG_PRODUCT_INFO, 92), 0x88140102},
        {"media logged off", false, withPayload(MSG_REQUEST_MEDIA, 24), 0x88140103},
        {"whole session logged off", false, bare(MSG_RELOAD_PROJECT, 16), 0x88140103},
        {"custom type logged off", false, bare(MSG_REGISTER_CUSTOM_DATA_TYPE, 32), 0x88140103},
    };
    RecordingHooks hooks;
    IMessenger* messenger = IMessenger::GetMessenger();
    // The messenger's own window as the peer: the answer is the receiver's.
    messenger->SetRemoteWnd(messenger->GetLocalWnd());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switches in either direction and only when the state differs, so the cases may come in
        // any order. The sink is cleared afterwards so that lines from the logon or logoff do not
        // count against the case.
        if (c.logOn != facade->IsLoggedOn()) {
            if (c.logOn)
                ASSERT_TRUE(LogOnAnn());
            else
                ASSERT_EQ(facade->Logoff(), 0);
            sink.log.Clear();
        }
        // The log text grows over the whole test, so each case compares with the count taken just
        // before its own block.
        const size_t refusalsBefore = Occurrences(testLog.Text(), "block refused");
        CVsmMsg* block = c.block();
        // With these flags the call waits and returns the receiver's own result. The sender still
        // owns the block and frees it below.
        EXPECT_EQ(static_cast<uint32_t>(
                      messenger->SendMsg(block, HANDLER_SERVER_COMMUNICATION, true, false)),
                  c.code);
        CVsmMsg::Free(block);
        // A refused block says so once in the log.
        EXPECT_EQ(Occurrences(testLog.Text(), "block refused"),
                  refusalsBefore + (c.code == 0x88140102 ? 1 : 0));
        // A refusal must leave no trace in any state a block of this table could have changed:
        // queue, post flags, session updates, pause, product version and sink.
        EXPECT_FALSE(Handler().IsBusy());
        EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
        EXPECT_FALSE(facade->IsReceivingSessionUpdates());
        EXPECT_FALSE(facade->IsPaused());
        EXPECT_EQ(facade->GetProductVersion(), "");
        EXPECT_TRUE(sink.log.Lines().empty());
    }
    EXPECT_TRUE(hooks.log.Lines().empty());

    // The delivery's blocks come from the controller itself, not the messenger.
    for (int32_t size : {16, kDeliveryBlockSize + 4}) {
        // The first size is a bare header without the address, the second is one word too long:
        // with 8-byte pointers, 16 + 8 + 4 = 28.
        SCOPED_TRACE(size);
        EXPECT_EQ(static_cast<uint32_t>(facade->PostDelivery(Block(MSG_POST_DELIVERY, size))),
                  0x88140102u);
        EXPECT_EQ(
            static_cast<uint32_t>(facade->DownloadDelivery(Block(MSG_DELIVERY_NEXT_STEP, size))),
            0x88140102u);
        EXPECT_FALSE(Handler().IsBusy());
        EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    }
}

// The library takes every answer for its own request's: a media request it
// could read that is refused is answered with the failure and why, once.
TEST_F(ServerCommunicationReceiversTest, ARefusedMediaRequestIsAnsweredWithItsFailure) {
    const CId media(0x3ED1A, 0, 0, 7);
    // The missing logon is what gets this otherwise readable request refused, hence the 0x88140103
    // in the expected line.
    ASSERT_FALSE(facade->IsLoggedOn());
    RequestMedia(media, 2, platform::privateTempFolder() + "/refused.wav");
    // Comparing the whole log rather than searching it also catches a second answer to the same
    // request.
    EXPECT_EQ(sink.log.Lines(),
              (std::vector<std::string>{Line("OnMediaDownloadFailed", Asset(media), 2, "0x88140103",
                                             VsmErrorDescription(VSM_E_NOT_LOGGED_IN))}));
    EXPECT_FALSE(Handler().IsBusy());
}

TEST_F(ServerCommunicationReceiversTest, PostIsQueuedAndCancelledWhileItWaits) {
    ASSERT_TRUE(LogOnAnn());
    // Something runs, so the post waits in the queue.
    std::promise<void> gate;
    // This transaction occupies the handler until gate.set_value() below, which keeps the post
    // from starting before it is cancelled.
    Handler().QueueTxn(new GateTxn(gate.get_future()));
    const std::string change = PrivateSpool("change.spl");
    facade->Post(PostBlock(change, PrivateSpool("media.spl"), "take two"));
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_PENDING);
    EXPECT_EQ(facade->CancelBroadcast(Block(MSG_CANCEL_POST, 16)), 0);
    // The queued post reports its cancel at once and ends the post state; the
    // library's files stay.
    EXPECT_TRUE(WaitForSink("OnPostComplete 0x40103 Cancelled"));
    EXPECT_EQ(facade->GetPostFlags(), CServerCommunication::VESMAR_POST_NONE);
    // Opened only after the cancel has been reported, which proves that the report did not depend
    // on the running transaction ending.
    gate.set_value();
    EXPECT_TRUE(WaitIdle());
    // The first cancel ended the post state, so a second finds nothing to cancel and gets the same
    // code as a cancel without a post.
    EXPECT_EQ(static_cast<uint32_t>(facade->CancelBroadcast(Block(MSG_CANCEL_POST, 16))),
              0x88140105u);
    EXPECT_TRUE(std::filesystem::exists(change));
    EXPECT_TRUE(sink.log.Matching("OnPostStart").empty());
}

TEST_F(ServerCommunicationReceiversTest, ProductInfoIsReadAsTheLibraryLaysItOut) {
    // Written independently of the facade's reader: the id's words in
    // little-endian order, whatever the host's.
    const CId product(0x7b9c7ae2, 0xf38c11d3, 0x917d0050, 0x048846e7);
    // The id is kKnownProduct's text cut into groups of eight hex digits, so f38c and 11d3 become
    // the word 0xf38c11d3. The offsets 16 and 32 are those ProductBlock uses.
    const std::string wire =
        GoldenBlock(MSG_PRODUCT_INFO, 96).Id(16, product).Text(32, "8.1").Wire();
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(wire.data(), wire.size(), reason);
    // Has to stop the test, since the next call would be given the null pointer. The reader's
    // reason is printed with the failure.
    ASSERT_NE(block, nullptr) << reason;
    facade->OnProductInfoMsg(block);
    EXPECT_EQ(facade->GetProductId(), product);
    EXPECT_EQ(facade->GetProductVersion(), "8.1");
}

TEST_F(ServerCommunicationReceiversTest, KnownHostRegistersTheBuiltInTypesOncePerLogon) {
    RecordingHooks hooks;
    // Opened at the start so that the session download transactions finish at once; with the gate
    // shut, WaitIdle below could not succeed.
    hooks.Release();
    ASSERT_TRUE(LogOnAnn());
    facade->OnProductInfoMsg(ProductBlock(kKnownProduct, "8.1"));
    EXPECT_EQ(facade->GetProductVersion(), "8.1");
    facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16));
    ASSERT_TRUE(WaitIdle());
    // The second reload downloads the session again but must not register the types again, which
    // the search below checks.
    facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(hooks.log.Matching("CreateSessionDownloadTxn").size(), 2u);

    // Six registrations, in the built-in order, and only for the first 104.
    const std::string requests = Stand().Control(R"({"cmd": "requests", "type": 7, "count": 64})");
    const char* types[] = {
        "{4dc29543-7a70-11d3-9fcc-0000b48a831a}", "{ff561dc0-8b98-11d3-9fcc-0000b48a831a}",
        "{2c25a900-dd89-11d3-9fcc-0000b48a831a}", "{451710c0-420b-11d4-9fcf-0000b48a831a}",
        "{0c395be0-5e4f-11d4-9fcf-0000b48a831a}", "{8aa52560-f5de-11d3-9fcc-0000b48a831a}"};
    // Each search starts at the previous match, so the ids have to appear in the order of the
    // table.
    size_t at = 0;
    for (const char* type : types) {
        SCOPED_TRACE(type);
        const std::string hex = LowerHex(type);
        const size_t found = requests.find(hex, at);
        ASSERT_NE(found, std::string::npos);
        // Starting one character past the match skips the match itself, so anything found would be
        // a second registration of the same type.
        EXPECT_EQ(requests.find(hex, found + 1), std::string::npos);
        at = found;
        EXPECT_TRUE(facade->IsCustomTypePending(CId(type)));
    }

    // A new logon registers them again.
    ASSERT_EQ(facade->Logoff(), 0);
    // The flag belongs to the class, not to one facade object, and the logoff has to clear it or
    // the next logon would skip the registrations.
    EXPECT_FALSE(CServerCommunication::AreBuiltInTypesRegistered());
    sink.log.Clear();
    ASSERT_TRUE(LogOnAnn());
    // No product block is sent this time: the product learnt before the logoff is enough for the
    // types to be registered again.
    facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16));
    // Read before waiting for the queue, so the flag has to be set by the time ReloadProject
    // returns.
    EXPECT_TRUE(CServerCommunication::AreBuiltInTypesRegistered());
    ASSERT_TRUE(WaitIdle());
}

TEST_F(ServerCommunicationReceiversTest, UnknownHostRegistersNothing) {
    RecordingHooks hooks;
    hooks.Release();
    ASSERT_TRUE(LogOnAnn());
    const std::string before = Stand().Control(R"({"cmd": "requests", "type": 7})");
    facade->OnProductInfoMsg(ProductBlock("{11111111-2222-3333-4444-555555555555}", "1.0"));
    facade->ReloadProject(Block(MSG_RELOAD_PROJECT, 16));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(CServerCommunication::AreBuiltInTypesRegistered());
    EXPECT_EQ(Stand().Control(R"({"cmd": "requests", "type": 7})"), before);
    // An unknown product loses only the registrations; the session itself is still downloaded.
    EXPECT_EQ(hooks.log.Lines(), std::vector<std::string>{"CreateSessionDownloadTxn"});
}

TEST_F(ServerCommunicationReceiversTest, PauseTellsTheSinkOnlyWhenTheStateChanges) {
    auto pause = [&](bool flag) {
        // The 20 bytes are the header and one word, of which only the first byte, at 16, is set as
        // the flag.
        CVsmMsg* block = Block(MSG_PAUSE, 20);
        reinterpret_cast<uint8_t*>(block)[16] = flag ? 1 : 0;
        facade->Pause(block);
    };
    // The facade starts out not paused, so this changes nothing and must not be reported as a
    // resume.
    pause(false);
    EXPECT_TRUE(sink.log.Lines().empty());
    pause(true);
    pause(true);
    EXPECT_TRUE(facade->IsPaused());
    // The progress entry with id -2 carries the pause text. It exists only while paused, so its
    // text is nullopt again after the resume.
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-2), "Post/Receive Paused");
    pause(false);
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-2), std::nullopt);
    // Four calls, false, true, true and false, give two lines, since the first and the third found
    // the state already as asked.
    EXPECT_EQ(sink.log.Lines(), (std::vector<std::string>{"OnPaused", "OnResumed"}));

    // In a delivery mode only the handler's state changes.
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    pause(true);
    EXPECT_TRUE(facade->IsPaused());
    // Still the two lines from before: this pause took effect without an OnPaused, and the next
    // check shows it added no status text either.
    EXPECT_EQ(sink.log.Lines().size(), 2u);
    EXPECT_EQ(CProgressHandler::GetInstance()->GetTaskText(-2), std::nullopt);
}

TEST_F(ServerCommunicationReceiversTest, LoggedOffJoinQueuesNothingAndOwnershipBlocksAreFreed) {
    // The 20 bytes are the accepted size, as 16 and 24 are refused elsewhere, so it is not the
    // layout that keeps the queue empty.
    facade->LoadSession(Block(MSG_LOAD_SESSION, 20));
    EXPECT_FALSE(Handler().IsBusy());
    for (int32_t code : {MSG_SET_OWNERSHIP, MSG_REQUEST_OWNERSHIP}) {
        CVsmMsg* block = Block(code, 28);
        // The same 28-byte ownership block is refused when it has no payload, so five bytes are
        // added to get past that check.
        block->InitWithPayload(code, 28, "owner", 5);
        if (code == MSG_SET_OWNERSHIP)
            facade->SetOwnership(block);
        else
            facade->RequestOwnership(block);
    }
    EXPECT_FALSE(Handler().IsBusy());
    EXPECT_TRUE(sink.log.Lines().empty());
}

TEST_F(ServerCommunicationReceiversTest, DeliveryCreationTakesTheCountBeforeTheCostAndTheName) {
    RecordingHooks hooks;
    // CreateDelivery has no name argument. The name comes from the status and shows up as the last
    // word of the logged line.
    CStatus::GetStatus()->SetDeliveryName("parcel");
    // A size beyond 32 bits must reach the transaction whole.
    facade->CreateDelivery(int64_t{5} << 32, 3, 4, "note");
    EXPECT_TRUE(Handler().IsBusy());
    // 5 << 32 is 5 * 4294967296 = 21474836480, which cut to 32 bits would be 0. The 3 and 4 passed
    // in arrive as 4 and 3, because the hook takes the recipients first.
    EXPECT_EQ(hooks.log.Lines(),
              std::vector<std::string>{"CreateCreateDeliveryTxn 21474836480 4 3 note parcel"});
    // Without the delivery's work nothing is queued.
    hooks.Release();
    // The gate transaction has to finish before the hooks go, or the idle check at the end would
    // see it instead of the two calls below.
    ASSERT_TRUE(WaitIdle());
    SetFacadeHooks(nullptr);
    // With no hooks there is nobody to create the transaction, yet the call still returns 0 and
    // merely queues nothing.
    EXPECT_EQ(facade->CreateDelivery(1, 3, 4, "note"), 0);
    EXPECT_EQ(facade->CompleteDelivery(), 0);
    EXPECT_FALSE(Handler().IsBusy());
}

TEST_F(ServerCommunicationReceiversTest, BlocksPostedThroughTheMessengerReachTheReceivers) {
    ASSERT_TRUE(LogOnAnn());
    IMessenger* messenger = IMessenger::GetMessenger();
    CVsmMsg* product = ProductBlock(kKnownProduct, "9.2");
    // With these flags the block is posted and the call does not wait for the receiver, so the
    // test has to wait for the effect below.
    messenger->SendMsg(product, HANDLER_SERVER_COMMUNICATION, false, true);
    CVsmMsg::Free(product);
    CVsmMsg enable(MSG_ENABLE_POST_RECEIVE);
    messenger->SendMsg(&enable, HANDLER_SERVER_COMMUNICATION, false, true);
    // Only the second block is waited for. The version is then read without a wait of its own,
    // which relies on the blocks arriving in the order they were sent.
    ASSERT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
    EXPECT_EQ(facade->GetProductVersion(), "9.2");
}

// The library's side of the command channel in a process of its own: it
// sends the product block, asks for session updates and sends a delivery post
// (427), whose work the delivery controller starts directly, so no receiver
// here takes it. Its exit status has a bit set for each answer that differs.
VSM_TEST_CHILD(libraryPeer) {
    // The exit status 64 for a missing messenger lies outside the bits 1, 2 and 4 used below, so
    // it cannot be mistaken for a wrong answer.
    IMessenger* messenger = IMessenger::CreateMessenger();
    if (!messenger)
        return 64;
    messenger->SetIs3PA();
    // The first argument is the parent's window handle in decimal, which makes the parent's
    // messenger the peer of this one.
    messenger->SetRemoteWnd(static_cast<VsmWindowHandle>(std::stoul(args.at(0))));
    messenger->RegisterLocalWnd();
    CVsmMsg* product = ProductBlock(kKnownProduct, "9.3");
    const int32_t productResult =
        messenger->SendMsg(product, HANDLER_SERVER_COMMUNICATION, true, false);
    CVsmMsg::Free(product);
    CVsmMsg enable(MSG_ENABLE_POST_RECEIVE);
    const int32_t enableResult =
        messenger->SendMsg(&enable, HANDLER_SERVER_COMMUNICATION, true, false);
    CVsmMsg delivery(MSG_POST_DELIVERY);
    const int32_t deliveryResult =
        messenger->SendMsg(&delivery, HANDLER_SERVER_COMMUNICATION, true, false);
    IMessenger::Delete();
    // The delivery post succeeds here only if it is answered with VSM_E_NO_MSG_RECEIVER, so a
    // plain 0 counts as wrong. A status of 5, for example, means that the product and the delivery
    // answers both differed.
    return (productResult != 0 ? 1 : 0) | (enableResult != 0 ? 2 : 0) |
           (deliveryResult != VSM_E_NO_MSG_RECEIVER ? 4 : 0);
}

TEST_F(ServerCommunicationReceiversTest, BlocksFromTheLibraryInAnotherProcessReachTheReceivers) {
    RecordingHooks hooks;
    ASSERT_TRUE(LogOnAnn());
    ChildProcess library = ChildProcess::start(
        "libraryPeer", {std::to_string(IMessenger::GetMessenger()->GetLocalWnd())});
    // Polls for the child's end instead of blocking in wait(), because the child is itself waiting
    // for answers from this process. The limit of 10000 keeps a stuck child from hanging the test.
    ASSERT_TRUE(WaitUntil([&] { return library.waitFor(0); }, 10000));
    EXPECT_EQ(library.wait(), 0);
    EXPECT_EQ(facade->GetProductVersion(), "9.3");
    EXPECT_TRUE(WaitUntil([&] { return facade->IsReceivingSessionUpdates(); }));
    // The delivery post the child sent must not have started any work in this process, neither
    // through the hooks nor in the queue.
    EXPECT_TRUE(hooks.log.Lines().empty());
    EXPECT_FALSE(Handler().IsBusy());
}

} // namespace
} // namespace vsm::test
