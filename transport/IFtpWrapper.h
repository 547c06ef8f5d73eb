#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A connection that stores and fetches whole files by name: the media server
// (CFtpWrapper) or the cache mirror, so that a transfer drives both the same
// way. Operations raise CFtpFailure or CFtpBareFailure unless they say
// otherwise. Offsets and sizes are 64-bit.
//
// Order of use: Connect; per file SendSTOR, SendAPPE or SendRETR, then
// SendChunk or RcvChunk calls (SendLove between them on long transfers) and
// CloseRemoteFile; finally Disconnect or ForcefulDisconnect.
class IFtpWrapper {
public:
    virtual void Connect(const std::string& host, const std::string& ticket, uint16_t port) = 0;
    // Never raise.
    virtual void Disconnect() = 0;
    virtual void ForcefulDisconnect() = 0;
    virtual void SendSTOR(const std::string& name) = 0;
    virtual void SendAPPE(const std::string& name) = 0;
    // 0; the data from offset follow on the data connection.
    virtual int32_t SendRETR(const std::string& name, int64_t offset) = 0;
    virtual void SendLove() = 0;
    // One send: the count accepted. The connection may hold the last bytes of
    // a piece back to join them with the next; FlushChunks, CloseRemoteFile and
    // the disconnects send them.
    virtual size_t SendChunk(const void* bytes, size_t count) = 0;
    // Sends at once what SendChunk held back, so that the server holds every
    // byte counted as sent before the transfer stops for a while. Never raises:
    // a broken connection shows at the next send.
    virtual void FlushChunks() {}
    // One receive: the count, 0 at the end of the data.
    virtual size_t RcvChunk(void* buffer, size_t room) = 0;
    // Ends the data connection and reads the completion: 0 or 0x84140103.
    // Never raises.
    virtual int32_t CloseRemoteFile() = 0;
    // Ends a blocked data-connection wait; callable from any thread.
    virtual void CancelTransfer() = 0;
    virtual ~IFtpWrapper() = default;

    // What only a cache mirror answers: the media server has no listing, no
    // sizes and no renames.
    virtual bool IsMediaAvailable(const std::string& /*name*/) { return false; }
    virtual uint64_t GetRemoteFileSize(const std::string& /*name*/) { return 0; }
    virtual bool RenameFile(const std::string& /*from*/, const std::string& /*to*/) {
        return false;
    }
};
