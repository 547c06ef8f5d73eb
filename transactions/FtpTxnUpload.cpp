// The media-server upload of CFtpTxn.
#include "foundation/BigEndian.h"
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/BlockCipherQueue.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <utility>

namespace {

// Runs of the enciphered upload: a few 64 KiB chunks each, so that the
// workers' share of a run outweighs handing it over.
constexpr size_t kCipherRunSize = 4 * CFtpTxn::kBufferSize;
// Runs read ahead, the one being sent included: with fewer, the workers ran
// dry while the sending thread waited on the wire (about a tenth slower on a
// loaded machine).
constexpr size_t kCipherRunsAhead = 5;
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
        if (result != 0) {
            if (m_uploadFailure.empty())
                m_uploadFailure = "the media server did not confirm an upload";
            MarkFailed();
        }
        return result;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        // The first failure says why: the uploads after it only stop.
        if (!IsCancelCalled() && m_uploadFailure.empty())
            m_uploadFailure = failure.what();
        if (IsCancelCalled()) {
            // End the remote file so the server keeps what arrived.
            if (remoteOpen && !IsDisconnected() && m_ftp)
                m_ftp->CloseRemoteFile();
            return VSM_S_TXN_CANCELLED;
        }
        MarkFailed();
        return VSM_E_FTP_TRANSACTION;
    } catch (...) {
        if (m_uploadFailure.empty())
            m_uploadFailure = "the upload failed";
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

// Reads the file's next bytes from offset into the buffer: at most room,
// enciphered ones padded to whole blocks with zeros. Their length. `sent` is
// what the server holds of the file so far, which a short read reports (an
// enciphered upload reads ahead of it).
size_t CFtpTxn::ReadUploadChunk(vsm::BufferedFile& file, uint8_t* buffer, size_t room,
                                int64_t offset, int64_t size, bool enciphered, int64_t sent) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(size - offset, int64_t(room)));
    const size_t read = file.read(buffer, chunk);
    if (IsAborted())
        throw CFtpFailure(kAbortedText);
    if (read < chunk)
        throw CFtpFailure("Error:  bytesOnServer = " + std::to_string(sent) + ", fileSize = " +
                          std::to_string(size) + ", chunkBytesTotal = " + std::to_string(chunk) +
                          ", amountRead = " + std::to_string(read));
    if (!enciphered)
        return chunk;
    const size_t padded = static_cast<size_t>(RoundUpToBlock(int64_t(chunk)));
    std::memset(buffer + chunk, 0, padded - chunk);
    return padded;
}

// The pieces of one chunk of at most the buffer's 64 KiB, which starts at the
// file's offset `at` and is sent from its byte skip on. At most the chunk is
// gathered: its end sends the rest.
void CFtpTxn::SendChunkPieces(const uint8_t* chunk, size_t length, size_t skip, int64_t at,
                              int64_t movedBefore, size_t pieceSize) {
    GatheredPieces gathered{chunk + skip, 0};
    for (size_t end = skip; end < length;) {
        const size_t piece = std::min(pieceSize, length - end);
        gathered.count += piece;
        end += piece;
        if (end == length)
            SendGathered(gathered);
        AfterUploadPiece(at + int64_t(end) - movedBefore, gathered);
    }
}

void CFtpTxn::SendFilePieces(vsm::BufferedFile& file, int64_t size, const UploadStart& start,
                             bool enciphered) {
    const size_t pieceSize = std::max<uint32_t>(1, GetNetworkPrefs()->m_sendBufSize.load());
    m_clockLooks.Restart(Now(), pieceSize);
    // Where the progress counts from: the bytes of the first block the server
    // holds already are not sent again.
    const int64_t movedBefore = start.sent + start.skip;
    if (!enciphered) {
        EnsureBuffer();
        for (int64_t sent = start.sent; sent < size;) {
            const size_t chunk =
                ReadUploadChunk(file, m_buffer.get(), kBufferSize, sent, size, false, sent);
            SendChunkPieces(m_buffer.get(), chunk, 0, sent, movedBefore, pieceSize);
            sent += int64_t(chunk);
        }
        return;
    }
    // The file is read ahead into runs that the cipher's workers encipher
    // while this thread sends the oldest. Leaving early (a cancel, a lost
    // link) ends the runs under way before their buffers go.
    CBlockCipherQueue runs(m_cipher, CBlockCipherQueue::Direction::Encipher, kCipherRunSize,
                           kCipherRunsAhead);
    int64_t readAt = start.sent;
    size_t skip = static_cast<size_t>(start.skip);
    for (int64_t sent = start.sent; sent < size;) {
        for (uint8_t* run; readAt < size && (run = runs.NextToFill());) {
            runs.HandOver(ReadUploadChunk(file, run, runs.RunSize(), readAt, size, true, sent));
            readAt = std::min<int64_t>(readAt + int64_t(runs.RunSize()), size);
        }
        const std::span<uint8_t> run = runs.Oldest();
        // Sent as the transfer buffer's chunks were, so that every check
        // follows the same pieces.
        for (size_t at = 0; at < run.size(); at += kBufferSize) {
            const size_t chunk = std::min(kBufferSize, run.size() - at);
            SendChunkPieces(run.data() + at, chunk, std::exchange(skip, 0), sent + int64_t(at),
                            movedBefore, pieceSize);
        }
        sent = std::min<int64_t>(sent + int64_t(run.size()), size);
        runs.Release();
    }
}
