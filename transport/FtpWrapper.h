#pragma once

#include "platform/window/WaitableEvent.h"
#include "transport/IFtpWrapper.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CFtpSocket;

// The client of the media server: an FTP-style line protocol with a logon by
// ticket ("VSML <ticket>"), passive data connections, STOR, APPE, REST and
// RETR, a keep-alive line (LOVE, which a server may answer or not) and QUIT.
// The data connection is open before the transfer command goes out. Used by one
// transaction on one thread, except CancelTransfer.
class CFtpWrapper : public IFtpWrapper {
public:
    CFtpWrapper();
    ~CFtpWrapper() override;

    void Connect(const std::string& host, const std::string& ticket, uint16_t port) override;
    void Disconnect() override;
    void ForcefulDisconnect() override;
    void SendSTOR(const std::string& name) override;
    void SendAPPE(const std::string& name) override;
    int32_t SendRETR(const std::string& name, int64_t offset) override;
    void SendLove() override;
    size_t SendChunk(const void* bytes, size_t count) override;
    void FlushChunks() override;
    size_t RcvChunk(void* buffer, size_t room) override;
    int32_t CloseRemoteFile() override;
    void CancelTransfer() override;

    // The last non-empty reply line and its class (first figure).
    const std::string& GetReply() const { return m_strReply; }
    bool HasControlSocket() const { return m_pControlSocket != nullptr; }
    bool HasDataSocket() const { return m_pDataSocket != nullptr; }

protected:
    bool OpenControlConnection(const std::string& host, uint16_t port);
    // Sends one line; false on failure, also for a text holding CR, LF or
    // NUL, which is never sent.
    bool SendLine(const std::string& line);
    // Sends one command line (SendLine) whose reply is to be read; false
    // without sending when the server has said something out of turn.
    bool WriteStr(const std::string& command);
    // One reply line by the deadline (vsm::platform::deadlineAfter).
    bool ReadStr(int64_t deadline);
    // One whole reply, following a multi-line one to its last line, by the
    // deadline.
    void ReadWholeReply(int64_t deadline);
    // Reads the whole reply to the last command, all within the reply
    // time-out, passing over the answers of keep-alives sent before; false
    // when there is none, or when a final reply has another behind it (the
    // server said more than it was asked).
    bool ReadReply();
    // Whether the server has said something no command asked for yet: the
    // answers of keep-alives are read and passed over, anything else is
    // out of turn. Commands go one at a time, so a reply can only answer the
    // command last sent.
    bool RepliedOutOfTurn();
    // Whether a keep-alive's answer is due and the reply just read is one.
    bool IsKeepAliveAnswer() const;
    // Sends the command (nothing for an empty one) and wants a reply of class 2.
    bool Command(const std::string& command);
    bool CreateDataConnection();
    // A cancel ends the transfer it met: the next transfer starts without it.
    void ClearCancel() { m_cancel.tryTake(); }
    void CloseConnections();
    // The store commands share everything but their texts.
    void SendStore(const std::string& verb, const std::string& name, const char* noDataText,
                   const char* noSendText, const char* deniedText);

    std::unique_ptr<CFtpSocket> m_pControlSocket;
    std::unique_ptr<CFtpSocket> m_pDataSocket;
    // The send and receive time-outs of the data connection.
    int32_t m_dataSendSeconds = 0;
    int32_t m_dataReceiveSeconds = 0;
    int32_t m_fc = 0;
    std::string m_strReply;
    // Keep-alives went out whose answers may still come: the media server
    // answers none, other servers one or, hostile, more. Such an answer is
    // told from a transfer's outcome by its code (AnswersCommandAsSuch),
    // however many come.
    bool m_keepAliveAnswersDue = false;
    // Whether a command went out after them: its reply, as replies come in
    // order, follows every answer they will ever get.
    bool m_commandSentSinceLoves = false;
    // The transfer under way stores: its completion cannot come before its
    // data has ended.
    bool m_storing = false;
    // The control peer: data connections go there, whatever PASV names.
    uint32_t m_controlAddress = 0;
    vsm::platform::WaitableEvent m_cancel;
};

// A new unconnected client; the caller owns it.
IFtpWrapper* CreateFtpWrapper();

// Whether a name or ticket may go into a command line: no CR, LF or NUL.
bool IsSendableCommandText(const std::string& text);
