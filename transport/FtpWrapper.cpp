/*
 * Runs a line protocol over two sockets: commands and replies on the control socket, file bytes on
 * the data socket. A transfer opens a fresh data connection through PASV, sends its command, moves
 * its pieces and ends in CloseRemoteFile, which reads the completion. m_strReply and m_fc carry
 * the last reply from the reading methods to those that judge it. WriteStr refuses to send while
 * an unasked reply is waiting, so that the next reply read belongs to the command just sent. Both
 * sockets watch the descriptor of one cancel event, so one signal ends a wait on either.
 */
#include "transport/FtpWrapper.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "platform/ftp/FtpReply.h"
#include "transport/FtpFailure.h"
#include "transport/FtpSocket.h"
#include "transport/NetworkPrefs.h"

#include <arpa/inet.h>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Reply lines are read into a buffer of this size; longer ones are cut.
constexpr size_t kReplyLineSize = 4096;

int32_t SendSeconds() {
    return static_cast<int32_t>(GetNetworkPrefs()->m_sendTimeout.load());
}

} // namespace

bool IsSendableCommandText(const std::string& text) {
    // The length 3 keeps the NUL in the search set; built from the literal alone, the string would
    // end before it. A name such as "a", CR LF, "QUIT" would otherwise reach the server as two
    // commands.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

IFtpWrapper* CreateFtpWrapper() {
    // Yields null instead of raising when there is no memory for the object, so the result needs a
    // check.
    return new (std::nothrow) CFtpWrapper();
}

// Defined here, like the destructor, because the header only declares CFtpSocket and unique_ptr
// needs the complete type to destroy it.
CFtpWrapper::CFtpWrapper() = default;

CFtpWrapper::~CFtpWrapper() {
    CloseConnections();
}

bool CFtpWrapper::OpenControlConnection(const std::string& host, uint16_t port) {
    try {
        m_pControlSocket = std::make_unique<CFtpSocket>();
        // Answers owed on an earlier connection cannot arrive on this one, so the bookkeeping
        // starts afresh with the socket.
        m_keepAliveAnswersDue = false;
        m_commandSentSinceLoves = false;
        m_storing = false;
        // A cancel ends every wait for a reply too, not only the data's.
        m_pControlSocket->SetStopDescriptor(m_cancel.descriptor());
        m_controlAddress = CFtpSocket::MakeAddress(host);
        m_pControlSocket->Connect(m_controlAddress, port,
                                  static_cast<int32_t>(GetNetworkPrefs()->m_connectTimeout.load()));
        return true;
    } catch (...) {
        return false;
    }
}

bool CFtpWrapper::SendLine(const std::string& line) {
    // Emptied even when nothing is sent, so that an old reply is not read as the answer to this
    // line. m_fc keeps its value here; WriteStr resets it.
    m_strReply.clear();
    if (!m_pControlSocket || !IsSendableCommandText(line))
        return false;
    try {
        m_pControlSocket->WriteLine(line, SendSeconds());
        return true;
    } catch (...) {
        return false;
    }
}

bool CFtpWrapper::WriteStr(const std::string& command) {
    // Checked before sending: a stray 226 still waiting here would otherwise be taken for the
    // answer to the new command.
    if (m_pControlSocket && RepliedOutOfTurn()) {
        VSM_LOG(LOG_LEVEL_WARNING, "mediad replied out of turn: " << m_strReply);
        m_strReply.clear();
        return false;
    }
    if (!SendLine(command))
        return false;
    // A reply of bare lines has no class: the last reply's must not pass for
    // it.
    m_fc = 0;
    if (m_keepAliveAnswersDue)
        m_commandSentSinceLoves = true;
    return true;
}

// An empty line leaves m_strReply and m_fc as they were. "226 done" gives class 2; a continuation
// line starting with a blank gives 32 - 48 = -16, which stands only until the next non-empty line.
// Failures raise, so the result is true whenever there is one.
bool CFtpWrapper::ReadStr(int64_t deadline) {
    if (!m_pControlSocket)
        throw CFtpFailure("dead socket");
    char line[kReplyLineSize];
    m_pControlSocket->ReadLineBy(line, sizeof line, deadline);
    if (line[0] != '\0') {
        m_strReply = line;
        m_fc = line[0] - '0';
    }
    return true;
}

void CFtpWrapper::ReadWholeReply(int64_t deadline) {
    ReadStr(deadline);
    if (vsm::platform::ftp::OpensMultiLineReply(m_strReply)) {
        // Kept before the loop, because each further ReadStr overwrites m_strReply. Afterwards
        // m_strReply holds the closing line, not the opening one.
        const int64_t code = vsm::platform::ftp::LeadingNumber(m_strReply);
        do {
            ReadStr(deadline);
        } while (!vsm::platform::ftp::EndsMultiLineReply(m_strReply, code));
    }
}

bool CFtpWrapper::IsKeepAliveAnswer() const {
    return m_keepAliveAnswersDue && vsm::platform::ftp::AnswersCommandAsSuch(m_strReply);
}

// A time-out or a broken connection raises from here; false comes only from a surplus reply behind
// a final one. A 1xx reply is exempt since the completion of a short transfer may already be
// waiting behind it.
bool CFtpWrapper::ReadReply() {
    // One limit for the whole reply: a peer that keeps a multi-line reply
    // going line by line cannot hold the client past it.
    const int64_t deadline = vsm::platform::deadlineAfter(SecondsToPollMilliseconds(
        static_cast<int64_t>(GetNetworkPrefs()->m_mediadRspTimeout.load())));
    do {
        ReadWholeReply(deadline);
    } while (IsKeepAliveAnswer());
    // Example: LOVE goes out during a store and CloseRemoteFile then reads the completion without
    // sending a command, so answers stay due. The next PASV sets m_commandSentSinceLoves, and once
    // its reply is read no older answer can follow.
    if (m_commandSentSinceLoves) {
        m_keepAliveAnswersDue = false;
        m_commandSentSinceLoves = false;
    }
    // Only a preliminary reply (1xx) has another behind it.
    if (m_fc != 1 && RepliedOutOfTurn()) {
        VSM_LOG(LOG_LEVEL_WARNING, "mediad said more than it was asked: " << m_strReply);
        return false;
    }
    return true;
}

bool CFtpWrapper::RepliedOutOfTurn() {
    const int64_t deadline = vsm::platform::deadlineAfter(SecondsToPollMilliseconds(
        static_cast<int64_t>(GetNetworkPrefs()->m_mediadRspTimeout.load())));
    try {
        // With nothing unread this returns without waiting; once bytes have come, the rest of
        // their reply is awaited up to the deadline. The reply that was out of turn stays in
        // m_strReply for the caller's log.
        while (m_pControlSocket->HasUnreadBytes()) {
            ReadWholeReply(deadline);
            if (!IsKeepAliveAnswer())
                return true;
        }
        return false;
    } catch (...) {
        // A close or a broken line where no reply was due.
        return true;
    }
}

bool CFtpWrapper::Command(const std::string& command) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFTPclient::Command");
    // The empty form reads a reply the server owes without a new command: the greeting in Connect
    // and the completion in CloseRemoteFile.
    if (!command.empty() && !WriteStr(command)) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "WriteStr failed.  m_fc is " << m_fc);
        return false;
    }
    if (ReadReply() && m_fc == 2)
        return true;
    VSM_LOG(LOG_LEVEL_VERBOSE, "ReadStr failed or m_fc != 2.  mfc is " << m_fc);
    return false;
}

void CFtpWrapper::Connect(const std::string& host, const std::string& ticket, uint16_t port) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::Connect");
    if (!OpenControlConnection(host, port))
        throw CFtpFailure("Couldn't open control connection");
    // The greeting must be read before the ticket goes out, or WriteStr would find it unread and
    // refuse to send.
    if (!Command(std::string()))
        throw CFtpFailure("Mediad is acting funny.  no logon statistics.");
    if (!WriteStr("VSML " + ticket))
        throw CFtpFailure("Couldn't send authentication");
    if (!ReadReply())
        throw CFtpFailure("Login response never received...");
    // Class 3 also counts as a logon, which is why Command, content with class 2 alone, is not
    // used for this step.
    if (m_fc != 2 && m_fc != 3)
        throw CFtpFailure("Premission to login denied by mediad.  No authentication ticket found.");
}

// False means that PASV was refused or its reply could not be parsed; a missing reply or a failed
// connect raises instead.
bool CFtpWrapper::CreateDataConnection() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::CreateDataConnection");
    m_pDataSocket.reset();
    // Cleared before PASV goes out, so a cancel that arrives from here on still ends the wait for
    // its reply or for the connect.
    ClearCancel();
    if (!Command("PASV"))
        return false;
    vsm::platform::ftp::PasvAddress named;
    if (!vsm::platform::ftp::ParsePasvReply(m_strReply, named))
        return false;
    // The data connection goes to the control peer; a server naming another
    // host must not steer us elsewhere.
    char peer[INET_ADDRSTRLEN] = {};
    in_addr control{m_controlAddress};
    ::inet_ntop(AF_INET, &control, peer, sizeof peer);
    if (named.host != peer)
        VSM_LOG(LOG_LEVEL_INFO,
                "PASV named " << named.host << "; connecting to the control peer " << peer);
    // Built in a local and moved to the member only once connected, so a failed connect leaves no
    // data socket behind.
    auto data = std::make_unique<CFtpSocket>();
    data->SetStopDescriptor(m_cancel.descriptor());
    const std::shared_ptr<CNetworkPrefs> prefs = GetNetworkPrefs();
    data->Connect(m_controlAddress, named.port,
                  static_cast<int32_t>(prefs->m_connectTimeout.load()));
    // Taken once per connection: the preferences' lock is not for every piece.
    m_dataSendSeconds = static_cast<int32_t>(prefs->m_sendTimeout.load());
    m_dataReceiveSeconds = static_cast<int32_t>(prefs->m_rcvTimeout.load());
    m_pDataSocket = std::move(data);
    return true;
}

void CFtpWrapper::SendStore(const std::string& verb, const std::string& name,
                            const char* noDataText, const char* noSendText,
                            const char* deniedText) {
    // Stays false unless the server accepts the store with a 1xx reply; CloseRemoteFile looks for
    // an early completion only when it is set.
    m_storing = false;
    if (!CreateDataConnection())
        throw CFtpFailure(noDataText);
    if (!WriteStr(verb + " " + name)) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "WriteStr failed.  m_fc is " << m_fc);
        throw CFtpFailure(noSendText);
    }
    if (ReadReply() && m_fc == 1) {
        m_storing = true;
        return;
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, m_strReply);
    throw CFtpFailure(deniedText);
}

void CFtpWrapper::SendSTOR(const std::string& name) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::SendSTOR");
    SendStore("STOR", name, "Couldn't create data connection.", "Couldn't send STOR",
              "Permission to STOR denied");
}

void CFtpWrapper::SendAPPE(const std::string& name) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::SendAPPE");
    SendStore("APPE", name, "Couldn't create data connection", "Couldn't send APPE to server",
              "Permission to APPE denied");
}

int32_t CFtpWrapper::SendRETR(const std::string& name, int64_t offset) {
    // The completion of a retrieval may rightly be waiting before CloseRemoteFile is called, so
    // the early-answer check must not apply.
    m_storing = false;
    if (!CreateDataConnection())
        throw CFtpFailure("Couldn't create data connection");
    // For offset 1000 the server gets "REST 1000" and must answer with class 3 before RETR
    // follows; offset 0 skips the step.
    if (offset != 0) {
        if (!WriteStr("REST " + std::to_string(offset)))
            throw CFtpFailure("Couldn't send REST command");
        if (!ReadReply() || m_fc != 3)
            throw CFtpFailure("Permission to REST denied.");
    }
    if (!WriteStr("RETR " + name)) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "WriteStr failed.  m_fc is " << m_fc);
        throw CFtpFailure("Couldn't send RETR command");
    }
    if (ReadReply() && m_fc == 1)
        return 0;
    VSM_LOG(LOG_LEVEL_VERBOSE, m_strReply);
    throw CFtpFailure("Permission to RETR denied.");
}

void CFtpWrapper::SendLove() {
    // Goes through SendLine, not WriteStr: a reply already waiting is left for CloseRemoteFile to
    // find, and the line does not count as a command sent after the keep-alives.
    if (!SendLine("LOVE"))
        throw CFtpFailure("Caught exception sending LOVE to mediad");
    // Its answer, if any, is passed over when the next reply is read.
    m_keepAliveAnswersDue = true;
}

// May accept fewer bytes than given; the caller sends the rest. Cancels are told apart by the
// exact text CFtpSocket raises, so the two must change together.
size_t CFtpWrapper::SendChunk(const void* bytes, size_t count) {
    try {
        if (!m_pDataSocket)
            throw CFtpFailure("dead socket");
        return m_pDataSocket->Send(bytes, count, m_dataSendSeconds);
    } catch (const CFtpFailure& failure) {
        // A cancel stays recognisable; every other failure gets one text.
        if (std::strcmp(failure.what(), "Transfer cancelled") == 0)
            throw;
        throw CFtpFailure("Socket exception in CFtpWrapper::SendChunk");
    } catch (...) {
        throw CFtpFailure("Socket exception in CFtpWrapper::SendChunk");
    }
}

void CFtpWrapper::FlushChunks() {
    try {
        if (m_pDataSocket)
            m_pDataSocket->Flush();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Couldn't flush the data connection");
    }
}

// Unlike in SendChunk, failures of the socket pass through with their own type and text; only a
// lack of memory is translated.
size_t CFtpWrapper::RcvChunk(void* buffer, size_t room) {
    if (!m_pDataSocket)
        throw CFtpBareFailure{"BALLS!"};
    try {
        return m_pDataSocket->Receive(buffer, room, m_dataReceiveSeconds);
    } catch (const std::bad_alloc&) {
        throw CFtpFailure("Socket exception in CFtpWrapper::RcvChunk");
    }
}

int32_t CFtpWrapper::CloseRemoteFile() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::CloseRemoteFile");
    // A cancel that ended the transfer has been met; the completion is still
    // awaited, and a cancel that comes meanwhile ends that wait too.
    ClearCancel();
    try {
        // A store's completion cannot come before its data has ended: an
        // early failure is the server giving up, an early success is not to
        // be believed.
        if (std::exchange(m_storing, false) && m_pControlSocket && RepliedOutOfTurn()) {
            VSM_LOG(LOG_LEVEL_WARNING,
                    "mediad answered before the stored file was whole: " << m_strReply);
        } else {
            // Closing comes before the wait for the reply: the end of the connection is what tells
            // the server that a stored file is complete.
            if (m_pDataSocket) {
                m_pDataSocket->Close();
                m_pDataSocket.reset();
            }
            if (Command(std::string()))
                return 0;
        }
        VSM_LOG(LOG_LEVEL_VERBOSE, "Close RemoteFile failed.  m_fc is " << m_fc);
    } catch (...) {
    }
    return VSM_E_UNKNOWN;
}

void CFtpWrapper::CancelTransfer() {
    // Touches nothing but the event, which is why another thread may call it. The event stays set
    // until ClearCancel, so a cancel between two waits ends the next one.
    m_cancel.set();
}

void CFtpWrapper::Disconnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpWrapper::Disconnect");
    try {
        // No reply is read, so none that came out of turn matters.
        SendLine("QUIT");
        CloseConnections();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Exception caught in CFtpWrapper::Disconnect");
    }
}

void CFtpWrapper::ForcefulDisconnect() {
    try {
        // QUIT is left out because sending it could wait for the send time-out on a stalled peer.
        CloseConnections();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Unexpected exception in CFtpWrapper::ForcefulDisconnect");
    }
}

void CFtpWrapper::CloseConnections() {
    // Harmless to repeat, as when the destructor follows a Disconnect; the last reply stays
    // readable.
    m_pDataSocket.reset();
    m_pControlSocket.reset();
}
