// The media-server download of CFtpTxn.
#include "foundation/BigEndian.h"
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kAbortedText = "Post failed or cancelled while we were paused";
constexpr int64_t kHeaderSize = 8;
// Enough room for a partial block and a useful receive.
constexpr size_t kMinReceiveSize = 64;

bool IsEncipheredHeader(const uint8_t* header, size_t length) {
    return length == kHeaderSize && std::memcmp(header, "ENCR", 4) == 0;
}

// The header of a stored enciphered file fits its size: the padding is less
// than one block, and the work file holds no more than the plain file (the
// resume rewrites from a block start and would leave a longer tail behind).
bool HeaderFits(int64_t storedSize, int64_t plainSize, int64_t present) {
    const int64_t padding = (storedSize - kHeaderSize) - plainSize;
    return padding >= 0 && padding < CBlowfish::kBlockSize && present <= plainSize;
}

std::unique_ptr<vsm::BufferedFile> OpenWorkFile(const std::string& path, bool empty) {
    return vsm::BufferedFile::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | (empty ? O_TRUNC : 0),
                                   vsm::BufferedFile::Access::ReadWrite);
}

} // namespace

// Where a media-server download stands once its data connection is open: the
// work file positioned at done, the connection carrying dataSize bytes of the
// stored file (after its header when deciphering), plainSize of them the
// file's own.
struct CFtpTxn::DownloadStart {
    int64_t done = 0;
    int64_t dataSize = 0;
    int64_t plainSize = 0;
    bool deciphering = false;
};

size_t CFtpTxn::ReceiveUpTo(uint8_t* bytes, size_t count) {
    size_t got = 0;
    while (got < count) {
        const size_t piece = ConnectedClient().RcvChunk(bytes + got, count - got);
        if (piece == 0)
            break;
        got += piece;
    }
    return got;
}

int32_t CFtpTxn::DownloadFile(const std::string& remoteName, const std::string& localPath,
                              int64_t remoteSize, bool resumable, bool decipher,
                              const std::string& chosenWorkPath) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::DownloadFile");
    EnsureBuffer();
    Due(m_nextProgress, kProgressIntervalMs);
    Due(m_nextPauseCheck, kPauseCheckIntervalMs);
    Due(m_nextLove, kLoveIntervalMs);
    const bool receiveDelivery = CStatus::GetStatus()->GetMode() == APP_MODE_RECEIVE_DELIVERY;
    ITransferProgress* progress = GetTransferProgress();

    const std::string workPath = !resumable               ? localPath
                                 : chosenWorkPath.empty() ? WorkFilePath(localPath, remoteName)
                                                          : chosenWorkPath;
    if (workPath.empty()) {
        VSM_LOG(LOG_LEVEL_ERROR, "No usable work file name for " << LoggableName(remoteName));
        MarkFailed();
        return VSM_E_UNKNOWN;
    }
    if (progress)
        progress->SetTaskStatus(m_progressTask, "Receiving:");

    std::unique_ptr<vsm::BufferedFile> work = OpenWorkFile(workPath, false);
    if (!work) {
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't open local file " << workPath << " for download.");
        MarkLocalWriteFailed(workPath, errno);
        return VSM_E_UNKNOWN;
    }
    // A work file beside the target is a temporary the clean-ups may take
    // once nobody holds it.
    if (workPath != localPath)
        vsm::platform::markTemporary(workPath);
    const int64_t present = std::max<int64_t>(0, work->size());
    VSM_LOG(LOG_LEVEL_VERBOSE,
            "Downloading " << LoggableName(remoteName) << " to " << localPath << " at " << present);
    if (present > 0) {
        if (receiveDelivery) {
            CountReceivedBytes(present);
            if (progress)
                progress->ResetTaskTimer(kDeliveryAggregateTask);
        } else {
            ReportProgress(present, true);
        }
    }
    const int64_t started = Now();

    try {
        // A cancel that came before the download began (during the mirror's
        // try, say) would be cleared by the new data connection.
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
        DownloadStart start =
            StartDownload(remoteName, work, workPath, present, remoteSize, resumable, decipher);
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
        ReceiveToWorkFile(*work, workPath, start, receiveDelivery);
        const int32_t result = FinishWorkFile(work, workPath, localPath, resumable);
        if (result == 0 && start.dataSize > present && progress)
            progress->SubmitReceiveWeight(static_cast<float>(Now() - started) /
                                          static_cast<float>(start.dataSize - present));
        return result;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        m_transferFailure = failure.what();
        work.reset();
        ::unlink(localPath.c_str());
        if (!IsCancelCalled())
            MarkFailed();
    } catch (const CFtpBareFailure&) {
        // A socket call that failed or timed out: its text says nothing.
        VSM_LOG(LOG_LEVEL_ERROR, "Caught generic exception");
        m_transferFailure = "nothing came from the media server in time, or the link broke";
        work.reset();
        ::unlink(localPath.c_str());
        MarkFailed();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught generic exception");
        m_transferFailure = "an unforeseen failure";
        work.reset();
        ::unlink(localPath.c_str());
        MarkFailed();
    }
    return VSM_E_UNKNOWN;
}

// Opens the data connection where the work file's present bytes let the
// download go on, or empties the work file and starts at the beginning.
CFtpTxn::DownloadStart CFtpTxn::StartDownload(const std::string& remoteName,
                                              std::unique_ptr<vsm::BufferedFile>& work,
                                              const std::string& workPath, int64_t present,
                                              int64_t storedSize, bool resumable, bool decipher) {
    DownloadStart start{0, storedSize, storedSize, decipher && m_encrypted};
    if (start.deciphering && !m_cipherKeyed)
        throw CFtpFailure("No cipher key for an enciphered download");
    bool resume = present >= kHeaderSize && present < storedSize && resumable;
    if (resume && start.deciphering) {
        // The plain length comes from the header; the stored copy resumes
        // at the block that holds the first missing byte.
        const int64_t blockStart = present / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
        uint8_t header[kHeaderSize];
        ConnectedClient().SendRETR(remoteName, 0);
        const size_t got = ReceiveUpTo(header, sizeof header);
        m_ftp->CloseRemoteFile();
        if (!IsEncipheredHeader(header, got)) {
            if (!m_plainFallback)
                throw CFtpFailure("The stored file has no enciphered header");
            // Stored plain: resumes like any plain file.
            start.deciphering = false;
        } else if (!HeaderFits(storedSize, vsm::be::Get32(header + 4), present)) {
            VSM_LOG(LOG_LEVEL_WARNING, "Header does not fit; starting the download over");
            resume = false;
        } else {
            start.plainSize = vsm::be::Get32(header + 4);
            m_ftp->SendRETR(remoteName, blockStart + kHeaderSize);
            start.dataSize -= kHeaderSize;
            work->seek(blockStart);
            start.done = blockStart;
            return start;
        }
    }
    if (resume) {
        ConnectedClient().SendRETR(remoteName, present);
        work->seek(present);
        start.done = present;
        return start;
    }
    work.reset();
    work = OpenWorkFile(workPath, true);
    if (!work) {
        MarkLocalWriteFailed(workPath, errno);
        throw CFtpFailure("Couldn't empty local file " + workPath);
    }
    ConnectedClient().SendRETR(remoteName, 0);
    if (start.deciphering) {
        uint8_t* const buffer = m_buffer.get();
        const size_t got = ReceiveUpTo(buffer, kHeaderSize);
        if (!IsEncipheredHeader(buffer, got)) {
            if (!m_plainFallback)
                throw CFtpFailure("The stored file has no enciphered header");
            // Stored plain: what came is the file's first bytes.
            start.deciphering = false;
            if (!work->write(buffer, got)) {
                MarkLocalWriteFailed(workPath, errno);
                throw CFtpFailure("Couldn't write local file " + workPath);
            }
            start.done = int64_t(got);
        } else {
            start.plainSize = vsm::be::Get32(buffer + 4);
            if (!HeaderFits(storedSize, start.plainSize, 0))
                throw CFtpFailure("Enciphered header does not fit the stored size");
            start.dataSize -= kHeaderSize;
        }
    }
    return start;
}

// The data connection is read in runs: each receive takes whatever has
// arrived, up to the run's room, so a fast link costs few system calls
// whatever the piece size. The run is handed on in pieces of the preference's
// size: each piece is counted done and followed by the cancel, pause,
// keep-alive and progress checks, which so act at a piece's boundary; a
// download they stop keeps the pieces handed on and no byte received after
// them. A full run is deciphered (whole blocks, shared among the cipher's
// workers) and written at once, so the bytes are copied once, from the
// socket into the run.
void CFtpTxn::ReceiveToWorkFile(vsm::BufferedFile& work, const std::string& workPath,
                                DownloadStart& start, bool receiveDelivery) {
    constexpr size_t kBlock = CBlowfish::kBlockSize;
    static_assert(kReceiveRunSize % kBlock == 0);
    if (!m_receiveRun)
        m_receiveRun = std::make_unique<uint8_t[]>(kReceiveRunSize);
    uint8_t* const run = m_receiveRun.get();
    const size_t pieceSize =
        std::clamp<size_t>(GetNetworkPrefs()->m_rcvBufSize.load(), kMinReceiveSize, kBufferSize);
    m_clockLooks.Restart(Now(), pieceSize);
    int64_t& done = start.done;
    // The run starts on a block of the stored file and holds `kept` bytes of
    // the file, handed on and counted in done, then received bytes up to
    // `filled` that no piece has taken yet.
    size_t kept = 0;
    size_t filled = 0;
    const auto roundToBlocks = [&](size_t count) { return (count + kBlock - 1) / kBlock * kBlock; };
    // Deciphers and writes the kept bytes. Before the last write, only whole
    // blocks go, so that the next run starts on a block too.
    const auto writeKept = [&](bool last) {
        const size_t count = start.deciphering && !last ? kept / kBlock * kBlock : kept;
        if (start.deciphering)
            CBlockCipherWork::RunInParallel(m_cipher, CBlockCipherWork::Direction::Decipher, run,
                                            roundToBlocks(count));
        const bool written = count == 0 || work.write(run, count);
        const int error = errno;
        if (!written) {
            // Where the file ends is unknown now: nothing more goes after it.
            kept = 0;
            filled = 0;
            MarkLocalWriteFailed(workPath, error);
            throw CFtpFailure("Couldn't write local file " + workPath);
        }
        std::memmove(run, run + count, filled - count);
        filled -= count;
        kept -= count;
    };
    // A connection that ends early leaves all that arrived for the resume:
    // whole blocks of it when deciphering, none of the last block's filling.
    const auto keepReceived = [&] {
        const size_t whole = start.deciphering ? filled / kBlock * kBlock : filled;
        const size_t more =
            static_cast<size_t>(std::min<int64_t>(int64_t(whole - kept), start.plainSize - done));
        kept += more;
        done += int64_t(more);
    };
    bool lastBlock = false;
    try {
        while (done < start.dataSize && !lastBlock) {
            const size_t piece =
                static_cast<size_t>(std::min<int64_t>(int64_t(pieceSize), start.dataSize - done));
            // Deciphered, a piece waits for the whole block that ends it.
            const size_t needed = start.deciphering ? roundToBlocks(kept + piece) : kept + piece;
            if (filled < needed) {
                if (kReceiveRunSize - filled < pieceSize + kBlock)
                    writeKept(false);
                const int64_t unreceived = start.dataSize - done - int64_t(filled - kept);
                const size_t room = static_cast<size_t>(
                    std::min<int64_t>(int64_t(kReceiveRunSize - filled), unreceived));
                if (room == 0)
                    throw CFtpFailure("The stored file ends inside a cipher block");
                size_t got = 0;
                try {
                    got = m_ftp ? m_ftp->RcvChunk(run + filled, room) : 0;
                } catch (...) {
                    keepReceived();
                    throw;
                }
                if (got == 0) {
                    keepReceived();
                    throw CFtpFailure("RcvChunk returned " + std::to_string(got));
                }
                filled += got;
                continue;
            }
            size_t keep = piece;
            // The zero bytes that fill the last block are not the file's.
            if (int64_t(keep) > start.plainSize - done) {
                keep = static_cast<size_t>(start.plainSize - done);
                lastBlock = true;
            }
            kept += keep;
            done += int64_t(lastBlock ? piece : keep);
            if (receiveDelivery)
                CountReceivedBytes(int64_t(piece));
            if (IsAborted())
                throw CFtpFailure(kAbortedText);

            WaitWhilePaused();
            if (IsAborted())
                throw CFtpFailure(kAbortedText);
            int64_t now = 0;
            if (TakeClockLook(now)) {
                SendLoveIfDue(now);
                if (TakeProgressDue(now) && !receiveDelivery)
                    ReportProgress(std::min(done, start.plainSize), false);
                if (IsAborted())
                    throw CFtpFailure(kAbortedText);
            }
        }
        writeKept(true);
    } catch (...) {
        // The pieces handed on stay in the work file for the resume.
        if (kept > 0) {
            if (start.deciphering)
                CBlockCipherWork::RunInParallel(m_cipher, CBlockCipherWork::Direction::Decipher,
                                                run, roundToBlocks(kept));
            work.write(run, kept);
        }
        throw;
    }
    // The file is whole only when the data connection ends at the listed
    // size: more bytes mean the listing was wrong, and what was written is
    // not the file.
    if (!start.deciphering || done >= start.dataSize) {
        uint8_t extra = 0;
        if (!m_ftp || m_ftp->RcvChunk(&extra, 1) != 0)
            throw CFtpFailure("The data connection goes on past the listed size");
    }
}

// Only a completion the server confirmed gives the file its name; a failed
// one leaves the work file for the resume and nothing under the name the
// caller records.
int32_t CFtpTxn::FinishWorkFile(std::unique_ptr<vsm::BufferedFile>& work,
                                const std::string& workPath, const std::string& localPath,
                                bool resumable) {
    if (!work->flush()) {
        MarkLocalWriteFailed(workPath, errno);
        throw CFtpFailure("Couldn't write local file " + workPath);
    }
    work.reset();
    const int32_t result = m_ftp ? m_ftp->CloseRemoteFile() : VSM_E_UNKNOWN;
    if (result != 0)
        return result;
    if (resumable && std::rename(workPath.c_str(), localPath.c_str()) != 0)
        throw CFtpFailure("Couldn't rename " + workPath + " to " + localPath);
    return 0;
}
