// The media-server upload of CFtpTxn.
#include "foundation/BigEndian.h"
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/BlockCipherWork.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <utility>

namespace {

constexpr const char* kAbortedText = "Post failed or cancelled while we were paused";
constexpr char kEncipheredMagic[4] = {'E', 'N', 'C', 'R'};
constexpr int64_t kHeaderSize = 8;
// The header's plain length is 32-bit.
constexpr int64_t kMaxEncipheredSize = int64_t(1) << 32;

int64_t RoundUpToBlock(int64_t size) {
    return (size + CBlowfish::kBlockSize - 1) / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
}

} // namespace

IFtpWrapper& CFtpTxn::ConnectedClient() {
    if (!m_ftp)
        throw CFtpBareFailure{"FTP disconnected"};
    return *m_ftp;
}

void CFtpTxn::SendWhole(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const size_t sent = ConnectedClient().SendChunk(bytes, count);
        bytes += sent;
        count -= sent;
    }
}

// Consecutive pieces of the buffer not sent yet. A piece is one system call
// when sent alone, which held small pieces far below the wire's speed; gathered
// they go out together, while every check still follows each piece.
struct CFtpTxn::GatheredPieces {
    const uint8_t* from = nullptr;
    size_t count = 0;
};

void CFtpTxn::SendGathered(GatheredPieces& gathered) {
    const size_t count = std::exchange(gathered.count, 0);
    if (count == 0)
        return;
    SendWhole(gathered.from, count);
    gathered.from += count;
    OnUploadPiecesSent(count);
}

void CFtpTxn::AfterUploadPiece(int64_t movedSoFar, GatheredPieces& gathered) {
    // A cancel or a pause stops after the last piece, with the server holding
    // every piece counted as sent.
    if (IsAborted() || IsTransferHandlerPaused()) {
        SendGathered(gathered);
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
        WaitWhilePaused();
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
    }
    int64_t now = 0;
    if (!TakeClockLook(now))
        return;
    SendLoveIfDue(now);
    if (TakeProgressDue(now)) {
        SendGathered(gathered);
        ReportProgress(movedSoFar, false);
    }
}

bool CFtpTxn::TakeClockLook(int64_t& now) {
    if (!m_clockLooks.Due())
        return false;
    now = Now();
    m_clockLooks.Looked(now);
    return true;
}

void CFtpTxn::SendLoveIfDue(int64_t now) {
    if (now < m_nextLove)
        return;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Sending love to mediad");
    ConnectedClient().SendLove();
    Due(m_nextLove, kLoveIntervalMs);
}

bool CFtpTxn::TakeProgressDue(int64_t now) {
    if (now < m_nextProgress)
        return false;
    Due(m_nextProgress, kProgressIntervalMs);
    return true;
}

int32_t CFtpTxn::UploadFile(const std::string& localPath, const std::string& remoteName,
                            int64_t bytesOnServer, bool resume, bool encipher) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::UploadFile");
    VSM_LOG(LOG_LEVEL_VERBOSE, "UploadFile " << localPath << " to " << LoggableName(remoteName)
                                             << " at " << bytesOnServer);
    StartUploadClocks();
    if (ITransferProgress* progress = GetTransferProgress())
        progress->SetTaskStatus(m_progressTask, "Posting:");

    const bool enciphered = m_encrypted && encipher;
    bool remoteOpen = false;
    try {
        std::unique_ptr<vsm::BufferedFile> file = vsm::BufferedFile::open(
            localPath, O_RDONLY | O_CLOEXEC, vsm::BufferedFile::Access::ReadOnly);
        if (!file)
            throw CFtpFailure("Couldn't open local file " + localPath + " for upload.");
        const int64_t size = file->size();
        if (enciphered && (size >= kMaxEncipheredSize || !m_cipherKeyed))
            throw CFtpFailure(size >= kMaxEncipheredSize
                                  ? "File too large to encipher: " + localPath
                                  : std::string("No cipher key for an enciphered upload"));
        // What the server holds when the upload is complete.
        const int64_t storedSize = enciphered ? kHeaderSize + RoundUpToBlock(size) : size;
        if (resume && bytesOnServer == storedSize && size != 0) {
            VSM_LOG(LOG_LEVEL_VERBOSE, "Remote file closed");
            return 0;
        }
        // A cancel that came before the upload began would be cleared by the
        // new data connection.
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
        const UploadStart start =
            StartUpload(remoteName, storedSize, bytesOnServer, resume, enciphered);
        remoteOpen = true;
        if (!file->seek(start.sent))
            throw CFtpFailure("Couldn't position local file " + localPath);
        if (enciphered && start.bytesOnServer == 0) {
            uint8_t header[kHeaderSize];
            std::memcpy(header, kEncipheredMagic, sizeof kEncipheredMagic);
            vsm::be::Put32(header + 4, static_cast<uint32_t>(size));
            SendWhole(header, sizeof header);
        }
        SendFilePieces(*file, size, start, enciphered);
        const int32_t result = m_ftp ? m_ftp->CloseRemoteFile() : VSM_E_UNKNOWN;
        VSM_LOG(LOG_LEVEL_VERBOSE, "Remote file closed");
        if (result != 0)
            MarkFailed();
        return result;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        if (IsCancelCalled()) {
            // End the remote file so the server keeps what arrived.
            if (remoteOpen && !IsDisconnected() && m_ftp)
                m_ftp->CloseRemoteFile();
            return VSM_S_TXN_CANCELLED;
        }
        MarkFailed();
        return VSM_E_FTP_TRANSACTION;
    } catch (...) {
        MarkFailed();
        VSM_LOG(LOG_LEVEL_ERROR, "Generic exception caught in CFtpTxn::UploadFile");
        return VSM_E_UNKNOWN;
    }
}

void CFtpTxn::StartUploadClocks() {
    Due(m_nextProgress, kProgressIntervalMs);
    Due(m_nextPauseCheck, kPauseCheckIntervalMs);
    Due(m_nextLove, kLoveIntervalMs);
}

// Appends to the server's partial copy (name + ".inc") when it holds at
// least the header, else stores the file anew.
CFtpTxn::UploadStart CFtpTxn::StartUpload(const std::string& remoteName, int64_t storedSize,
                                          int64_t bytesOnServer, bool resume, bool enciphered) {
    std::string name = remoteName;
    if (resume) {
        name += ".inc";
        // More than the whole file: the partial copy is not ours to extend.
        if (bytesOnServer > storedSize)
            bytesOnServer = 0;
    }
    IFtpWrapper& client = ConnectedClient();
    if (!resume || bytesOnServer < kHeaderSize) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "Sending STOR");
        client.SendSTOR(name);
        return {};
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "Sending APPE");
    client.SendAPPE(name);
    if (!enciphered)
        return {bytesOnServer, 0, bytesOnServer};
    const int64_t skip = bytesOnServer % CBlowfish::kBlockSize;
    return {bytesOnServer - kHeaderSize - skip, skip, bytesOnServer};
}

// Reads the file's next chunk from offset into the buffer: at most the
// buffer's size, enciphered ones padded to whole blocks with zeros. Its length.
size_t CFtpTxn::ReadUploadChunk(vsm::BufferedFile& file, uint8_t* buffer, int64_t offset,
                                int64_t size, bool enciphered) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(size - offset, kBufferSize));
    const size_t read = file.read(buffer, chunk);
    if (IsAborted())
        throw CFtpFailure(kAbortedText);
    if (read < chunk)
        throw CFtpFailure("Error:  bytesOnServer = " + std::to_string(offset) + ", fileSize = " +
                          std::to_string(size) + ", chunkBytesTotal = " + std::to_string(chunk) +
                          ", amountRead = " + std::to_string(read));
    if (!enciphered)
        return chunk;
    const size_t padded = static_cast<size_t>(RoundUpToBlock(int64_t(chunk)));
    std::memset(buffer + chunk, 0, padded - chunk);
    return padded;
}

// Enciphered, the cipher's workers encipher the next 64 KiB while this thread
// sends the last: the enciphering of a run is its own step, between its read
// and its pieces.
void CFtpTxn::SendFilePieces(vsm::BufferedFile& file, int64_t size, const UploadStart& start,
                             bool enciphered) {
    using Work = CBlockCipherWork;
    EnsureBuffer();
    const size_t pieceSize = std::max<uint32_t>(1, GetNetworkPrefs()->m_sendBufSize.load());
    m_clockLooks.Restart(Now(), pieceSize);
    uint8_t* buffer = m_buffer.get();
    uint8_t* ahead = nullptr;
    if (enciphered) {
        if (!m_aheadBuffer)
            m_aheadBuffer = std::make_unique<uint8_t[]>(kBufferSize);
        ahead = m_aheadBuffer.get();
    }
    int64_t sent = start.sent;
    size_t skip = static_cast<size_t>(start.skip);
    size_t chunk = 0;
    if (sent < size) {
        chunk = ReadUploadChunk(file, buffer, sent, size, enciphered);
        if (enciphered)
            Work::RunInParallel(m_cipher, Work::Direction::Encipher, buffer, chunk);
    }
    while (sent < size) {
        const int64_t next = sent + int64_t(chunk);
        size_t aheadChunk = 0;
        std::optional<Work> enciphering;
        if (enciphered && next < size) {
            aheadChunk = ReadUploadChunk(file, ahead, next, size, enciphered);
            enciphering.emplace(m_cipher, Work::Direction::Encipher, ahead, aheadChunk);
        }
        // At most the buffer's 64 KiB are gathered: its end sends the rest.
        GatheredPieces gathered{buffer + skip, 0};
        for (size_t at = skip; at < chunk;) {
            const size_t piece = std::min(pieceSize, chunk - at);
            gathered.count += piece;
            at += piece;
            skip = 0;
            if (at == chunk)
                SendGathered(gathered);
            AfterUploadPiece(sent + int64_t(at) - start.bytesOnServer, gathered);
        }
        sent = next;
        if (enciphering) {
            enciphering->Wait();
            std::swap(buffer, ahead);
            chunk = aheadChunk;
        } else if (sent < size) {
            chunk = ReadUploadChunk(file, buffer, sent, size, enciphered);
        }
    }
}
