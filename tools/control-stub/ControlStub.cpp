/*
 * Plays the control application's side of the message channel from a script. The constructor sets
 * up the messenger, two receivers that log incoming blocks, and a titled window whose WM_CLOSE
 * ends the pumping; Connect then names the peer, and Run turns one script line at a time into a
 * send, a spool action or a stretch of pumping. Incoming messages are handled while Pump waits. A
 * post travels from OnMsg to OnPost, which logs it, copies its files and queues it;
 * SendPostAnswers empties that queue outside the handler, once an answer has been set.
 */
#include "tools/control-stub/ControlStub.h"

#include "channel/DataNotificationBlock.h"
#include "channel/IMessenger.h"
#include "channel/PostCompleteBlock.h"
#include "channel/PostMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Id.h"
#include "persistence/PostSpool.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"
#include "tools/control-stub/StubCommand.h"
#include "tools/script/ScriptLine.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>

namespace wnd = vsm::platform;

namespace {

// The codes the library sends, by the handler that takes them here.
constexpr int32_t kServerCommunicationCodes[] = {
    MSG_POST,
    MSG_REQUEST_MEDIA,
    MSG_CANCEL_ALL_TRANSACTIONS,
    MSG_REGISTER_CUSTOM_DATA_TYPE,
    MSG_RELOAD_PROJECT,
    MSG_PAUSE,
    MSG_CANCEL_POST,
    MSG_ENABLE_POST_RECEIVE,
    MSG_LOAD_SESSION,
    MSG_YOMAMAS_REQUEST,
    MSG_SET_OWNERSHIP,
    MSG_REQUEST_OWNERSHIP,
    MSG_DISABLE_POST_RECEIVE,
    MSG_REQUEST_LOAD_SESSION,
    MSG_REQUEST_CREATE_SESSION,
    MSG_REQUEST_EDIT_PERMISSIONS,
    MSG_EDIT_PERMISSIONS,
    MSG_REQUEST_VESMAR_PREFS,
    MSG_USE_SESSION_REQUESTS,
    MSG_SERVICES_QUERY,
};

// Registered for the second receiver, under HANDLER_RENDERING, so their "recv" lines carry that
// handler id and they never reach OnPost.
constexpr int32_t kRenderingCodes[] = {MSG_COMPRESS_MEDIA, MSG_DECOMPRESS_MEDIA,
                                       MSG_CANCEL_RENDERING, MSG_CANCEL_ALL_RENDERING};

} // namespace

// Records each block of its handler id: "recv HANDLER CODE FIXED-HEX PAYLOAD-HEX".
class ControlStub::Receiver : public CMsgHandler {
public:
    // The post callback is optional: the rendering receiver is made without one, and OnMsg tests
    // for it before calling.
    Receiver(int32_t handlerId, const StubRecord& record,
             std::function<void(const CVsmMsg&)> onPost = nullptr)
        : CMsgHandler(handlerId), m_record(record), m_onPost(std::move(onPost)) {}

    // Owns the block it is given and frees it as its last step, so neither the callback nor
    // anything it queues may hold on to the pointer. The "recv" line is written before the
    // callback runs, which puts it ahead of the "post" line for the same block.
    void OnMsg(CVsmMsg* block) {
        std::string fixed(reinterpret_cast<const char*>(block), static_cast<size_t>(block->size));
        // The payload slot holds this process's token; on the wire it is 0.
        if (block->hasPayload == 1 && fixed.size() >= VSM_MSG_PAYLOAD_HEADER_SIZE)
            fixed.replace(20, 4, 4, '\0');
        // A block without payload gives a null pointer here, and the line then ends in "-", so it
        // still has the same number of fields.
        const auto* payload = static_cast<const char*>(block->GetPayload());
        const std::string payloadBytes =
            payload ? std::string(payload, static_cast<size_t>(block->GetPayloadSize())) : "";
        m_record.Line("recv " + std::to_string(GetHandlerId()) + " " + std::to_string(block->code) +
                      " " + vsm::tools::HexEncode(fixed) + " " +
                      (payloadBytes.empty() ? "-" : vsm::tools::HexEncode(payloadBytes)));
        if (block->code == MSG_POST && m_onPost)
            m_onPost(*block);
        CVsmMsg::Free(block);
    }

private:
    // Held by reference, so the record must outlive the receiver.
    const StubRecord& m_record;
    std::function<void(const CVsmMsg&)> m_onPost;
};

// Builds in the order messenger, receivers, window; the destructor undoes it backwards. The
// callbacks capture this, which is one reason the stub must stay at one address. Throws
// std::runtime_error when either window cannot be made.
ControlStub::ControlStub(const StubRecord& record, const std::string& title)
    : m_record(record), m_spool(record) {
    IMessenger* messenger = IMessenger::CreateMessenger();
    if (!messenger)
        throw std::runtime_error("the messenger's window cannot be made");
    auto server = std::make_unique<Receiver>(HANDLER_SERVER_COMMUNICATION, record,
                                             [this](const CVsmMsg& block) { OnPost(block); });
    // The callback keeps the receiver's raw pointer. It stays valid when the unique_ptr is moved
    // into m_receivers below, because the object itself does not move.
    for (int32_t code : kServerCommunicationCodes)
        server->RegisterToRcv(code, MsgCallback(server.get(), &Receiver::OnMsg));
    auto rendering = std::make_unique<Receiver>(HANDLER_RENDERING, record);
    for (int32_t code : kRenderingCodes)
        rendering->RegisterToRcv(code, MsgCallback(rendering.get(), &Receiver::OnMsg));
    m_receivers.push_back(std::move(server));
    m_receivers.push_back(std::move(rendering));

    const wnd::WindowHandle window =
        wnd::createWindow(title,
                          [this](wnd::WindowHandle self, uint32_t message, wnd::WParam wParam,
                                 wnd::LParam lParam) -> wnd::MessageResult {
                              // The flag stops Pump at its next check. The window is destroyed
                              // here, so the destructor asks isWindow before destroying what is
                              // left.
                              if (message == wnd::WM_CLOSE) {
                                  m_record.Line("close");
                                  m_closed = true;
                                  wnd::destroyWindow(self);
                                  return 0;
                              }
                              return wnd::defaultWindowProc(self, message, wParam, lParam);
                          });
    if (!window)
        throw std::runtime_error("the stub's window cannot be made");
    wnd::setMainWindow(window);
    m_windows.push_back(window);
}

ControlStub::~ControlStub() {
    for (wnd::WindowHandle window : m_windows)
        if (wnd::isWindow(window))
            wnd::destroyWindow(window);
    m_receivers.clear();
    IMessenger::Delete();
}

// The peer is set first because the registration that follows is addressed to it.
void ControlStub::Connect(wnd::WindowHandle window) {
    IMessenger* messenger = IMessenger::GetMessenger();
    messenger->SetRemoteWnd(window);
    messenger->RegisterLocalWnd();
}

// Works in slices of at most 50 ms so that queued posts are answered while the time still runs:
// Pump(120) waits up to 50, 50 and then about 20 ms. With zero or negative time, or after the
// window was closed, it returns without handling a message or sending an answer.
void ControlStub::Pump(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || m_closed)
            return;
        wnd::waitPumpingMessages({}, static_cast<int>(std::min<long long>(left, 50)));
        SendPostAnswers();
    }
}

// Runs inside OnMsg, so it only queues the answer and sends nothing itself. The reader gets a
// clone because the original stays with OnMsg, which frees it after this returns.
void ControlStub::OnPost(const CVsmMsg& block) {
    // A block the reader refuses is recorded with empty paths.
    CPostPaths paths;
    CPostMsg::Read(block.Clone(), "ControlStub::OnPost", paths);
    const std::string& change = paths.changeSpool;
    const std::string& media = paths.mediaSpool;
    // Numbers start at 1 and tie the log line to the copies: with the record at "out.txt", the
    // second post gives "out.txt.post2.change" and "out.txt.post2.media".
    const int number = ++m_posts;
    m_record.Line("post " + std::to_string(number) + " " + vsm::tools::PercentEncode(change) + " " +
                  vsm::tools::PercentEncode(media) + " " +
                  vsm::tools::PercentEncode(paths.cacheRoot));
    if (!m_record.Path().empty()) {
        const std::string copy = m_record.Path() + ".post" + std::to_string(number);
        // A failed copy, such as one from an empty path, is passed over through the error code
        // instead of throwing out of the message handler.
        std::error_code ignored;
        std::filesystem::copy_file(change, copy + ".change",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
        std::filesystem::copy_file(media, copy + ".media",
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    m_unanswered.emplace_back(change, media);
}

// Without an answer set, the posts stay queued until "answer-post" supplies one.
void ControlStub::SendPostAnswers() {
    if (!m_postAnswer)
        return;
    // The queue is taken over and emptied before the loop, so a post that arrived during a Send
    // would join a fresh queue and not disturb this iteration.
    const auto posts = std::move(m_unanswered);
    m_unanswered.clear();
    for (const auto& [change, media] : posts) {
        // The block gets a pointer to this local, so the Send has to finish within the same loop
        // turn.
        CPostSpool snapshot(change, media);
        snapshot.Keep();
        CPostCompleteBlock(m_postAnswer->result, m_postAnswer->text, &snapshot).Send();
        // "0x", eight digits and the terminator need 11 bytes. The cast shows a negative result as
        // its bit pattern: -2147467259 is logged as 0x80004005.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<uint32_t>(m_postAnswer->result));
        m_record.Line("answered " + vsm::tools::PercentEncode(change) + " " + code);
    }
}

bool ControlStub::WaitForClose(int milliseconds) {
    Pump(milliseconds);
    return m_closed;
}

// Dispatches on the first word. An empty line counts as done, and only "exit" returns false;
// missing arguments and unknown verbs throw.
bool ControlStub::Run(const std::vector<std::string>& words, int& exitCode) {
    if (words.empty())
        return true;
    const std::string& verb = words[0];
    IMessenger* messenger = IMessenger::GetMessenger();
    auto argument = [&words](size_t index) -> const std::string& {
        if (index >= words.size())
            throw std::invalid_argument(words[0] + " needs more arguments");
        return words[index];
    };
    if (verb == "send") {
        // The command stays in scope through the send because it owns the buffers that its block
        // may point to.
        StubCommand made =
            MakeStubCommand(vsm::tools::ParseInt32(argument(1)), vsm::tools::KeyValues(words, 2));
        made.send();
    } else if (verb == "bare") {
        const int32_t handler =
            words.size() > 2 ? vsm::tools::ParseInt32(words[2]) : HANDLER_SERVICES;
        messenger->SendMsg(vsm::tools::ParseInt32(argument(1)), handler, false, false);
    } else if (verb == "raw") {
        // Sends the decoded bytes as they are, without building a block, so a script can send
        // malformed ones too: "raw 0102" passes a size of 2. Both the bytes and the descriptor
        // live until the call returns.
        const std::string bytes = vsm::tools::HexDecode(argument(1));
        wnd::CopyData copy{0, static_cast<uint32_t>(bytes.size()), bytes.data()};
        wnd::sendMessage(messenger->GetRemoteWnd(), wnd::WM_COPYDATA, messenger->GetLocalWnd(),
                         reinterpret_cast<wnd::LParam>(&copy));
    } else if (verb == "seed") {
        CId::SetSeed(static_cast<uint32_t>(vsm::tools::ParseInt32(argument(1))),
                     static_cast<uint32_t>(vsm::tools::ParseInt32(argument(2))));
    } else if (verb == "pump") {
        Pump(vsm::tools::ParseInt32(argument(1)));
    } else if (verb == "wait-close") {
        if (!WaitForClose(vsm::tools::ParseInt32(argument(1))))
            m_record.Line("close-timeout");
    } else if (m_spool.Run(verb, vsm::tools::KeyValues(words, 1))) {
    } else if (verb == "send-spool") {
        // Verbs that m_spool accepts are finished by the call in the condition above, hence its
        // empty body. Here the presence of the key decides, so "load=0" also sets the flag, unlike
        // in "send".
        const bool load = vsm::tools::KeyValues(words, 1).count("load") > 0;
        const std::string path = m_spool.Finish();
        m_record.Line("spool " + vsm::tools::PercentEncode(path));
        CDataNotificationBlock(path, load).Send();
    } else if (verb == "answer-post") {
        // Switching off keeps the queued posts; a later answer still reaches them.
        if (argument(1) == "off") {
            m_postAnswer.reset();
        } else {
            // The result is required, as at() throws without it, while a missing text becomes
            // empty. Posts already waiting are answered at once, not at the next pump.
            const auto values = vsm::tools::KeyValues(words, 1);
            const auto text = values.find("text");
            m_postAnswer = PostAnswer{vsm::tools::ParseInt32(values.at("result")),
                                      text == values.end() ? std::string() : text->second};
            SendPostAnswers();
        }
    } else if (verb == "record") {
        m_record.Line("note " + vsm::tools::PercentEncode(argument(1)));
    } else if (verb == "exit") {
        exitCode = words.size() > 1 ? vsm::tools::ParseInt32(words[1]) : 0;
        return false;
    } else {
        throw std::invalid_argument("unknown script command " + verb);
    }
    return true;
}
