// The cache-mirror upload and download of CFtpTxn. The mirror only ever adds:
// when it fails (other than by a cancel) it is dropped for the transaction and
// the media server serves, with the transaction's flags untouched.
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "transactions/FtpTxn.h"
#include "transactions/TransferProgress.h"
#include "transactions/TxnErrors.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/CacheMirrorConnection.h"
#include "transport/FtpFailure.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

// MirrorPauseCheck throws this text when an abort is found as a pause ends, and kCancelledText
// when its timed look finds one. The callers' handlers don't compare the texts: IsCancelCalled
// alone tells a cancel from a failure.
constexpr const char* kPausedText = "Post failed or cancelled while we were paused";
constexpr const char* kCancelledText = "Post failed or cancelled by user";

// Empty when no mirror is active, so the messages built from it still form without a null check at
// the call.
std::string MirrorName() {
    const auto mirror = GetActiveCacheMirror();
    return mirror ? mirror->GetName() : std::string();
}

} // namespace

// Logs and shows the reason but leaves the connection alone: the callers follow it with
// DropMirror.
void CFtpTxn::TellMirrorGivenUp(const std::string& failure) {
    const std::string text = "The cache mirror " + MirrorName() + " failed (" + failure +
                             "); going on with the media server";
    VSM_LOG(LOG_LEVEL_WARNING, text);
    if (ITransferProgress* progress = GetTransferProgress())
        progress->SetTaskStatus(m_progressTask, text);
}

// Called after each piece by both transfer loops. A pause is looked for on each call, the rest
// only once the pause-check time has come. So report runs only when both that time and the
// progress time are due, and an abort without a pause is noticed at the next timed look. An abort
// leaves as a CFtpFailure, to unwind the transfer loop.
void CFtpTxn::MirrorPauseCheck(const std::function<void()>& report) {
    if (IsTransferHandlerPaused()) {
        WaitWhilePaused();
        if (IsAborted())
            throw CFtpFailure(kPausedText);
    }
    const int64_t now = Now();
    if (now < m_nextPauseCheck)
        return;
    if (TakeProgressDue(now))
        report();
    WaitWhilePaused();
    // Set again after the wait, so that the interval counts from the end of a pause and not from
    // its start.
    Due(m_nextPauseCheck, kPauseCheckIntervalMs);
    if (IsAborted())
        throw CFtpFailure(kCancelledText);
}

// Stores the file under a temporary name and renames it once its size on the mirror matches.
// Returns 0 when renamed, VSM_S_TXN_CANCELLED after a cancel caught as a CFtpFailure, otherwise an
// error with the mirror dropped.
int32_t CFtpTxn::UploadToMirror(const std::string& localPath, const std::string& remoteName) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::UploadToMirror");
    EnsureBuffer();
    Due(m_nextProgress, kProgressIntervalMs);
    Due(m_nextPauseCheck, kPauseCheckIntervalMs);
    if (ITransferProgress* progress = GetTransferProgress())
        progress->SetTaskStatus(m_progressTask, "Posting to " + MirrorName() + ":");
    // The user's name keeps two users' unfinished copies of one file apart: "a.jpg" sent by "bob"
    // travels as "a.jpg.bob". As the name is the same on a later try, that try can find the
    // partial copy and extend it.
    const std::string temporary = remoteName + "." + CStatus::GetStatus()->GetUserName();
    VSM_LOG(LOG_LEVEL_VERBOSE,
            "Uploading CM File " << localPath << " to " << LoggableName(temporary));
    try {
        if (!m_mirror)
            throw CFtpBareFailure{"Cache Mirror disconnected"};
        std::unique_ptr<vsm::BufferedFile> file = vsm::BufferedFile::open(
            localPath, O_RDONLY | O_CLOEXEC, vsm::BufferedFile::Access::ReadOnly);
        if (!file)
            throw CFtpFailure("Couldn't open local file " + localPath + " for upload.");
        const int64_t size = file->size();
        int64_t mirrorSize = 0;
        const bool copyExists = m_mirror->IsMediaAvailable(temporary);
        // Stays 0 when there is no copy, which leads to STOR below. A copy that already has the
        // file's size skips the sending and needs only the rename.
        if (copyExists)
            mirrorSize = static_cast<int64_t>(m_mirror->GetRemoteFileSize(temporary));
        int64_t sent = 0;
        // An empty file has no copy yet either: it is stored, then renamed.
        if (!copyExists || mirrorSize != size) {
            // A copy larger than the file is not ours to extend.
            if (mirrorSize == 0 || mirrorSize > size) {
                VSM_LOG(LOG_LEVEL_VERBOSE, "Sending STOR");
                m_mirror->SendSTOR(temporary);
            } else {
                VSM_LOG(LOG_LEVEL_VERBOSE, "Sending APPE");
                m_mirror->SendAPPE(temporary);
                // With 400 of 1000 bytes on the mirror, sending starts at 400 and the loop appends
                // the other 600. The file position and sent must move together, or the copy would
                // get the wrong bytes at the right length.
                sent = mirrorSize;
                file->seek(sent);
            }
            // At least 1, because a piece of 0 bytes would never move `at` forward and the loop
            // would not end.
            const size_t pieceSize = std::max<uint32_t>(1, GetNetworkPrefs()->m_sendBufSize.load());
            uint8_t* const buffer = m_buffer.get();
            while (sent < size) {
                const size_t chunk =
                    static_cast<size_t>(std::min<int64_t>(size - sent, kBufferSize));
                const size_t read = file->read(buffer, chunk);
                // The size was taken before the loop, so a short read means the file shrank or
                // couldn't be read. Stopping here keeps stale buffer bytes out of the copy.
                if (read < chunk)
                    throw CFtpFailure("Error:  bytesOnServer = " + std::to_string(sent) +
                                      ", fileSize = " + std::to_string(size) +
                                      ", chunkBytesTotal = " + std::to_string(chunk) +
                                      ", amountRead = " + std::to_string(read));
                for (size_t at = 0; at < chunk;) {
                    const size_t piece = std::min(pieceSize, chunk - at);
                    // SendChunk may take fewer bytes than it is offered, so the rest of the piece
                    // is offered again.
                    for (size_t done = 0; done < piece;)
                        done += m_mirror->SendChunk(buffer + at + done, piece - done);
                    at += piece;
                    // sent grows only after a whole chunk, so the running total is sent plus at:
                    // 4000 sent and 500 into the chunk reports 4500.
                    MirrorPauseCheck([&] { OnUploadProgress(sent + int64_t(at), false); });
                }
                sent += int64_t(chunk);
            }
            // A nonzero result is handed to the caller as it is. This path returns without
            // throwing, so it does the handlers' clean-up itself.
            if (const int32_t result = m_mirror->CloseRemoteFile()) {
                VSM_LOG(LOG_LEVEL_ERROR, "Cache mirror refused the completed copy");
                TellMirrorGivenUp("it refused the completed copy");
                DropMirror();
                RemoveMirrorCopy(temporary);
                return result;
            }
            VSM_LOG(LOG_LEVEL_VERBOSE, "Remote file closed");
            // A mirror that cut the data short may still confirm the store.
            if (static_cast<int64_t>(m_mirror->GetRemoteFileSize(temporary)) != size)
                throw CFtpFailure("The cache mirror holds a copy cut short");
        }
        // Reached both after a transfer and when a full-sized copy was already there. Until it
        // succeeds, this upload has put nothing under the final name.
        if (!m_mirror->RenameFile(temporary, remoteName))
            throw CFtpFailure("Couldn't rename the cache-mirror copy");
        VSM_LOG(LOG_LEVEL_VERBOSE, "Renamed CM File from" << LoggableName(temporary) << " to "
                                                          << LoggableName(remoteName));
        return 0;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        // A cancel is no fault of the mirror: the connection isn't dropped and the partial copy
        // isn't deleted, so a later upload can append to it.
        if (IsCancelCalled()) {
            if (m_mirror && !IsDisconnected())
                m_mirror->CloseRemoteFile();
            return VSM_S_TXN_CANCELLED;
        }
        TellMirrorGivenUp(failure.what());
        // Dropped before the removal, since RemoveMirrorCopy puts a connection of its own into
        // m_mirror.
        DropMirror();
        RemoveMirrorCopy(temporary);
        return VSM_E_FTP_TRANSACTION;
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Generic exception caught in CFtpTxn::UploadToMirror");
        TellMirrorGivenUp("the transfer failed");
        DropMirror();
        RemoveMirrorCopy(temporary);
        return VSM_E_UNKNOWN;
    }
}

// Deletes an unfinished copy over a new connection, as the callers have dropped theirs. A failure
// is only logged, so the caller's own result stands. After a cancel or disconnect it does nothing
// and the copy stays.
void CFtpTxn::RemoveMirrorCopy(const std::string& name) {
    if (IsCancelCalled() || IsDisconnected())
        return;
    try {
        auto connection = std::make_unique<CCacheMirrorConnection>();
        {
            // A cancel meanwhile wakes this connection too.
            std::lock_guard lock(m_connectionsMutex);
            // Stored before FtpConnect, so that a cancel can reach it while it connects. The lock
            // covers only the move: held through the connect, it would keep a cancel waiting.
            m_mirror = std::move(connection);
        }
        const bool removed = m_mirror->FtpConnect() == 0 && m_mirror->DeleteFile(name);
        if (removed)
            m_mirror->Disconnect();
        else
            VSM_LOG(LOG_LEVEL_WARNING,
                    "Couldn't remove the cut copy " << LoggableName(name) << " from the mirror");
    } catch (...) {
        VSM_LOG(LOG_LEVEL_WARNING, "Couldn't remove the cut copy from the mirror");
    }
    // Runs after success and failure alike, so the connection made for the delete isn't left for
    // later transfers.
    DropMirror();
}

// True only when the whole copy has its name at localPath. False, also after a cancel, means that
// this file didn't come from the mirror.
bool CFtpTxn::DownloadFromMirror(const std::string& remoteName, const std::string& localPath,
                                 int64_t remoteSize) {
    CLogScope scope(LOG_SOURCE_SCOM, "CFtpTxn::DownloadFromMirror");
    if (!m_mirror)
        return false;
    EnsureBuffer();
    Due(m_nextProgress, kProgressIntervalMs);
    Due(m_nextPauseCheck, kPauseCheckIntervalMs);
    const std::string workPath = MediaWorkFilePath(localPath, remoteName);
    // The copy must be whole: the stored size, or for an enciphered session's
    // plain copy a size that fits the stored one's header and padding.
    int64_t copySize = -1;
    if (!workPath.empty() && m_mirror->IsMediaAvailable(remoteName)) {
        const int64_t listed = static_cast<int64_t>(m_mirror->GetRemoteFileSize(remoteName));
        // A stored file of 32 bytes accepts plain copies of 17 to 24 bytes: 8 bytes go to the
        // header and 0 to 7 to padding.
        if (listed == remoteSize ||
            (m_encrypted && listed >= remoteSize - 15 && listed <= remoteSize - 8))
            copySize = listed;
    }
    // A failed listing says nothing about the file, so the mirror is given up. A file that is
    // merely absent keeps the mirror for the next one.
    if (copySize < 0 && m_mirror->ListingFailed()) {
        TellMirrorGivenUp("it did not list the session's folder");
        DropMirror();
        TellUserMirrorLost();
        return false;
    }
    if (copySize < 0) {
        VSM_LOG(LOG_LEVEL_VERBOSE, "CM File " << LoggableName(remoteName)
                                              << " is Unavailable.  Getting it from the "
                                                 "Central server.");
        return false;
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "Downloading CM File " << LoggableName(remoteName));
    if (ITransferProgress* progress = GetTransferProgress())
        progress->SetTaskStatus(m_progressTask, "Receiving from " + MirrorName() + ":");
    std::unique_ptr<vsm::BufferedFile> work;
    try {
        work = vsm::BufferedFile::open(workPath, O_RDWR | O_CREAT | O_NOFOLLOW,
                                       vsm::BufferedFile::Access::ReadWrite);
        if (!work)
            throw CFtpFailure("Couldn't open local file " + workPath + " for download.");
        vsm::platform::markTemporary(workPath);
        const int64_t present = std::max<int64_t>(0, work->size());
        if (present > 0)
            ReportProgress(present, true);
        int64_t done = 0;
        // With 300 of 1000 bytes present, both the file and the request start at 300. An empty
        // work file, or one as long as the copy or longer, starts over instead.
        if (present > 0 && present < copySize) {
            work->seek(present);
            m_mirror->SendRETR(remoteName, present);
            done = present;
        } else {
            work.reset();
            work = vsm::BufferedFile::open(workPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW,
                                           vsm::BufferedFile::Access::ReadWrite);
            if (!work)
                throw CFtpFailure("Couldn't empty local file " + workPath);
            m_mirror->SendRETR(remoteName, 0);
        }
        // At least 1, since asking for 0 bytes would look like an ended connection below; at most
        // what the buffer is used for elsewhere.
        const size_t receiveSize =
            std::clamp<size_t>(GetNetworkPrefs()->m_rcvBufSize.load(), 1, kBufferSize);
        uint8_t* const buffer = m_buffer.get();
        while (done < copySize) {
            const size_t got = m_mirror->RcvChunk(
                buffer, static_cast<size_t>(std::min<int64_t>(receiveSize, copySize - done)));
            if (got == 0)
                throw CFtpFailure("RcvChunk returned " + std::to_string(got));
            if (!work->write(buffer, got))
                throw CFtpFailure("Couldn't write local file " + workPath);
            done += int64_t(got);
            MirrorPauseCheck([&] { ReportProgress(done, false); });
        }
        // Flushed explicitly, so that a failed write is seen before the file gets its final name.
        if (!work->flush())
            throw CFtpFailure("Couldn't write local file " + workPath);
        work.reset();
        // The mirror must confirm before the rename; the byte count alone doesn't make the
        // download complete.
        if (m_mirror->CloseRemoteFile() != 0)
            throw CFtpFailure("Cache mirror did not confirm the transfer");
        if (std::rename(workPath.c_str(), localPath.c_str()) != 0)
            throw CFtpFailure("Couldn't rename " + workPath + " to " + localPath);
        return true;
    } catch (const CFtpFailure& failure) {
        VSM_LOG(LOG_LEVEL_ERROR, failure.what());
        if (!IsCancelCalled())
            TellMirrorGivenUp(failure.what());
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Caught genereic exception");
        if (!IsCancelCalled())
            TellMirrorGivenUp("the transfer failed");
    }
    // Closes the work file and clears the caller's name. The work file itself isn't deleted, so
    // its bytes can serve a resume.
    work.reset();
    ::unlink(localPath.c_str());
    if (!IsCancelCalled()) {
        DropMirror();
        TellUserMirrorLost();
    }
    return false;
}

// Reports the same connection error whether the listing or the transfer failed. Uploads don't call
// it: they show only the status text.
void CFtpTxn::TellUserMirrorLost() {
    // The status line is soon replaced by the media server's: the user is
    // asked as when the mirror cannot be reached. The answer serves the next
    // transfer; this one goes on with the media server, not asking again.
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnCacheMirrorError(VSM_E_CONNECTION);
}
