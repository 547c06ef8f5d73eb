/*
 * Fetches the separately stored files of a received delivery and hands script and spool to the
 * unpacking worker. The base class runs the ticket request, calls DownloadFiles once connected,
 * and sends the completion request only if nothing failed. DownloadFiles walks the script's
 * entries; ReceiveFile manages the ".inc" file and its final rename, while ReceiveInto receives,
 * deciphers and writes the bytes. The script is the shared state: it passes to the next attempt,
 * and its marks tell that attempt what to skip. Failures inside a transfer travel as exceptions up
 * to ReceiveFile, which turns them into a failed attempt.
 */
#include "delivery/transactions/DelivDownloadTxn.h"

#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryScriptEntry.h"
#include "delivery/packing/DeliveryWork.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "foundation/BigEndian.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "persistence/BlockCipherQueue.h"
#include "persistence/Blowfish.h"
#include "persistence/Status.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "progress/ProgressHandler.h"
#include "transactions/DownloadRequest.h"
#include "transport/FtpFailure.h"
#include "transport/IFtpWrapper.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kAbortedText = "Post failed or cancelled while we were paused";
constexpr int64_t kBlock = CBlowfish::kBlockSize;
constexpr int64_t kHeader = 8;
constexpr size_t kDigestLength = 32;
constexpr size_t kDigestPrefix = 5;
// Large enough that handing a run to the workers costs little beside
// deciphering it.
constexpr size_t kDecipherRun = 256 * 1024;

// Rounds a plain size up to whole cipher blocks, which is what the server sends after the header:
// 13 bytes become 16, and 16 stay 16.
int64_t RoundUp(int64_t size) {
    return (size + kBlock - 1) / kBlock * kBlock;
}

CProgressHandler& Progress() {
    return *CProgressHandler::GetInstance();
}

bool IsLowerHex(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

CDelivDownloadTxn::CDelivDownloadTxn(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                                     int64_t announcedSize, int32_t)
    : CDelivFetchTxn(deliveryId), m_script(std::move(script)), m_announcedSize(announcedSize) {}

// The script is gone by now if a replacement took it or WithinAnnouncedSize discarded it; only a
// script still owned gets KeepFiles.
CDelivDownloadTxn::~CDelivDownloadTxn() {
    if (m_script)
        m_script->KeepFiles();
}

std::string CDelivDownloadTxn::DataFilePath(const std::string& folder,
                                            const std::string& digestText,
                                            const std::string& path) {
    // Hexadecimal digits contain neither a slash nor a dot, so the name built from them cannot
    // lead out of folder.
    if (digestText.size() != kDigestLength || !IsLowerHex(digestText))
        return std::string();
    // 32 characters less the first five leave a 27-character name, which the entry's path must
    // repeat exactly. An empty result tells the caller to refuse or skip the entry.
    const std::string dataName = digestText.substr(kDigestPrefix);
    if (path != dataName || folder.empty())
        return std::string();
    return folder.back() == '/' ? folder + dataName : folder + "/" + dataName;
}

// Moves the script into the new transaction. This one keeps none, so its DoPassed and destructor
// do nothing, and running DownloadFiles on it again would refuse the delivery.
CDelivFetchTxn* CDelivDownloadTxn::MakeReplacement() {
    return new CDelivDownloadTxn(TakeScript(), m_deliveryId, m_announcedSize);
}

// Runs before the first transfer, adding the spool's size on disk to the stored sizes of all
// entries, including those already marked. A spool that cannot be examined counts as 0 bytes.
// FitsAnnouncedSize grants the announced size plus DELIVERY_MAX_SIZE_CHANGE.
bool CDelivDownloadTxn::WithinAnnouncedSize(const std::string& folder) {
    std::vector<DeliveryScriptEntry> entries;
    if (!m_script->ListEntries(entries)) {
        VSM_LOG(LOG_LEVEL_ERROR, "The receiving script cannot be read");
        Refuse();
        return false;
    }
    std::string spoolPath;
    m_script->GetSpoolFilename(spoolPath);
    struct stat info {};
    int64_t bytes = ::stat(spoolPath.c_str(), &info) == 0 ? int64_t{info.st_size} : 0;
    for (const DeliveryScriptEntry& entry : entries)
        bytes += entry.storedSize;
    if (FitsAnnouncedSize(bytes, m_announcedSize))
        return true;
    VSM_LOG(LOG_LEVEL_ERROR,
            "The delivery's " << bytes << " bytes pass the " << m_announcedSize << " it announced");
    // Nothing more is fetched, and nothing of it stays.
    for (const DeliveryScriptEntry& entry : entries) {
        // The listing is as yet unchecked here, so only names that DataFilePath accepts are
        // deleted; an entry naming some other path must not cause a removal there.
        const std::string localPath = DataFilePath(folder, entry.digestText, entry.path);
        if (localPath.empty())
            continue;
        std::remove(localPath.c_str());
        std::remove((localPath + ".inc").c_str());
    }
    // The script is discarded and dropped before the destructor can call KeepFiles on it. Refuse
    // then rules out a retry, which would have no script to work from.
    m_script->Discard();
    m_script.reset();
    Refuse(DELIVERY_TOO_LARGE);
    return false;
}

void CDelivDownloadTxn::DoStart() {
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnDownloadStart(true);
    if (m_script)
        m_script->SwitchToScript();
}

std::unique_ptr<CRequest> CDelivDownloadTxn::MakeTicketRequest() {
    return std::make_unique<CDownloadRequest>();
}

// Goes through the entries in script order and leaves early on a refusal or an abort. Marked
// entries still count towards progress, because the new attempt starts its own count at zero and
// the base class compares it with what earlier attempts showed.
void CDelivDownloadTxn::DownloadFiles() {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivDownloadTxn::DownloadFiles");
    if (!m_script) {
        Refuse();
        return;
    }
    const std::string folder = CStatus::GetStatus()->GetDownloadFolder();
    if (!WithinAnnouncedSize(folder))
        return;
    const int32_t count = m_script->GetEntryCount();
    for (int32_t j = 0; j < count; ++j) {
        InitCipher();
        DeliveryScriptEntry entry;
        // ReadEntry sets the position that WriteMark needs below, so both calls must belong to the
        // same entry.
        int32_t position = 0;
        const int32_t read = m_script->ReadEntry(entry, position);
        if (read == DELIVERY_ENTRY_MARKED) {
            CountReceivedBytes(entry.storedSize);
            continue;
        }
        if (read != VSM_OK)
            continue;
        const std::string localPath = DataFilePath(folder, entry.digestText, entry.path);
        if (localPath.empty()) {
            // A listing that names another place than the delivery's own
            // data file is refused whole.
            VSM_LOG(LOG_LEVEL_ERROR, "A delivered file names a path of its own; refused");
            Refuse();
            return;
        }
        // Every data file moves the bar by the bytes it holds, however it
        // came: found whole here, or received (ReceiveFile counts it).
        struct stat info {};
        // lstat does not follow a symbolic link, so a link is never taken for a finished data
        // file, whatever it points to. The size must match exactly; anything else at that path is
        // removed and the file fetched.
        if (::lstat(localPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_size == int64_t{entry.storedSize}) {
            CountReceivedBytes(int64_t{entry.storedSize});
            // The bytes cost no transfer time, so the task's timer is restarted to keep them out
            // of the time estimate.
            ReportProgress(entry.storedSize, true);
        } else {
            if (std::remove(localPath.c_str()) == 0)
                VSM_LOG(LOG_LEVEL_INFO,
                        "Removed file " << localPath << " from Vesmar temp directory");
            ReceiveFile(entry.digestText, localPath, entry.storedSize);
        }
        // The check comes before WriteMark: an entry whose transfer was aborted stays unmarked,
        // and the next attempt takes it up again.
        if (IsAborted())
            return;
        m_script->WriteMark(position, entry.zlibSaving, entry.losslessSaving, entry.inlineBytes,
                            entry.storedSize);
    }
}

// Resumes or starts the ".inc" file and renames it to localPath at the end. DownloadFiles accepts
// localPath by its size alone, so unfinished data must stay under the partial name.
int32_t CDelivDownloadTxn::ReceiveFile(const std::string& remoteName, const std::string& localPath,
                                       uint32_t s) {
    CLogScope scope(LOG_SOURCE_SCOM, "CDelivDownloadTxn::ReceiveFile");
    VSM_LOG(LOG_LEVEL_VERBOSE,
            "Receiving " << LoggableName(remoteName) << " as " << localPath << " of size " << s);
    const std::string partial = localPath + ".inc";
    // Without O_TRUNC an earlier attempt's bytes survive the open, and their number decides where
    // to resume. O_NOFOLLOW makes the open fail if the partial name is a symbolic link.
    vsm::platform::UniqueFd fd(vsm::platform::retryOnInterrupt(
        [&] { return ::open(partial.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    struct stat info {};
    if (!fd.valid()) {
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't open local file " << partial << " for download.");
        MarkLocalWriteFailed(partial, errno);
        return VSM_E_UNKNOWN;
    }
    // Checked on the open descriptor rather than the path, so the answer concerns the very file
    // that will be written.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Couldn't open local file " << partial << " for download.");
        MarkFailed();
        return VSM_E_UNKNOWN;
    }
    int64_t done = info.st_size;
    // More than the file: not a partial copy of it.
    if (done > int64_t{s}) {
        if (::ftruncate(fd.get(), 0) != 0) {
            MarkFailed();
            return VSM_E_UNKNOWN;
        }
        done = 0;
    }
    const int64_t found = done;
    if (done > 0)
        CountReceivedBytes(done);
    // The whole plain file is already here, only the rename is outstanding, so the media server is
    // not asked.
    if (done == int64_t{s}) {
        fd.reset();
        return std::rename(partial.c_str(), localPath.c_str()) == 0 ? 0 : VSM_E_UNKNOWN;
    }
    const int64_t started = Now();
    try {
        const int32_t result = ReceiveInto(fd.get(), partial, remoteName, s, done);
        // The descriptor is closed before the rename puts the file under its final name.
        fd.reset();
        std::remove(localPath.c_str());
        if (std::rename(partial.c_str(), localPath.c_str()) != 0)
            throw CFtpFailure("Couldn't rename " + partial);
        // Gives the progress the measured cost in seconds per 1,048,576 bytes: 2000 ms for
        // 1,048,576 bytes yields 2.0. A transfer too short for the clock to advance submits
        // nothing, since it would weigh zero.
        const int64_t moved = RoundUp(s) - found;
        if (moved > 0 && Now() > started)
            Progress().SubmitReceiveWeight(static_cast<float>(Now() - started) /
                                           static_cast<float>(moved) * 1048.576f);
        if (result != 0)
            MarkFailed();
        return result;
    } catch (const CFtpFailure& failure) {
        const std::string text = failure.what();
        // The prefix test relies on the text thrown by ReceiveInto and ReceiveHeader when no bytes
        // come. Rewording it there changes the reason the retry shows.
        AbandonReceive(text, localPath,
                       text.rfind("RcvChunk returned", 0) == 0
                           ? "the media server ended the transfer early"
                           : text);
    } catch (const CFtpBareFailure& failure) {
        // A socket call that failed or timed out: its text says little.
        AbandonReceive(failure.text, localPath,
                       "nothing came from the media server in time, or the link broke");
    } catch (...) {
        AbandonReceive("Caught generic exception", localPath, "an unforeseen failure");
    }
    return VSM_E_UNKNOWN;
}

int32_t CDelivDownloadTxn::ReceiveInto(int fd, const std::string& partial,
                                       const std::string& remoteName, uint32_t s, int64_t& done) {
    if (!m_ftp)
        throw CFtpBareFailure{"FTP disconnected"};
    // The bytes the partial file held were counted already; the resume
    // fetches again from the last whole block, and the last block's padding
    // is none of the file's.
    int64_t counted = done;
    // Deciphering needs whole blocks. With 21 bytes on disk, done becomes 16, the file is cut to
    // 16, and the remote read starts at 24, past the 8-byte header. counted stays 21, so bytes 17
    // to 21 do not move the bar twice.
    done = done / kBlock * kBlock;
    const bool readHeader = done == 0;
    // A fresh file reads the header too, to hold its size against the
    // script's.
    m_ftp->SendRETR(remoteName, readHeader ? 0 : done + kHeader);
    if (::lseek(fd, static_cast<off_t>(done), SEEK_SET) < 0 || ::ftruncate(fd, done) != 0)
        throw CFtpFailure("Couldn't position the partial file");
    if (IsAborted())
        throw CFtpFailure(kAbortedText);
    if (readHeader)
        ReceiveHeader(s);
    const size_t room =
        std::clamp<size_t>(GetNetworkPrefs()->m_rcvBufSize.load(), kHeader, kBufferSize);
    int64_t nextLove = Now() + kLoveIntervalMs;
    // The pieces arrive into runs that the cipher's workers decipher while
    // the next ones arrive; the runs are written in order.
    CBlockCipherQueue runs(m_cipher, CBlockCipherQueue::Direction::Decipher, kDecipherRun);
    // After a failed write the file's end is unknown: nothing more goes
    // after it, so that no run lands at another offset than its own.
    bool writable = true;
    // Writes the oldest handed-over run and frees its buffer. For s = 13 the only run holds 16
    // bytes: keep is 13, so the padding stays out of the file, while done advances by the full 16
    // to remain on a block boundary.
    const auto writeOldest = [&] {
        const std::span<uint8_t> run = runs.Oldest();
        const size_t keep = static_cast<size_t>(std::min<int64_t>(run.size(), int64_t{s} - done));
        writable = keep == 0 || vsm::platform::writeAll(fd, run.data(), keep);
        if (!writable) {
            MarkLocalWriteFailed(partial, errno);
            throw CFtpFailure("Couldn't write the partial file");
        }
        if (done + int64_t(keep) > counted) {
            CountReceivedBytes(done + int64_t(keep) - counted);
            counted = done + int64_t(keep);
        }
        done += int64_t(run.size());
        runs.Release();
    };
    uint8_t* run = nullptr;
    size_t filled = 0;
    try {
        // Both RoundUp(s) and done are multiples of the block size, so the bytes still expected
        // are whole blocks too, and the final run needs no special case.
        for (int64_t expected = RoundUp(s) - done; expected > 0;) {
            // With no buffer free, the oldest run must be written and released before receiving
            // can continue.
            while (!run && !(run = runs.NextToFill()))
                writeOldest();
            // Limited by the receive buffer setting, the space left in this run and the bytes
            // still due, so a read neither overruns the run nor asks past the file's end.
            const size_t ask = static_cast<size_t>(
                std::min<int64_t>(int64_t(std::min(room, runs.RunSize() - filled)), expected));
            const size_t got = m_ftp->RcvChunk(run + filled, ask);
            if (got == 0)
                throw CFtpFailure("RcvChunk returned 0");
            filled += got;
            expected -= int64_t(got);
            if (filled == runs.RunSize() || expected == 0) {
                runs.HandOver(filled);
                run = nullptr;
                filled = 0;
            }
            if (IsAborted())
                throw CFtpFailure(kAbortedText);
            // The wait can last long enough for the transfer to be cancelled meanwhile, hence a
            // second abort check before the connection is used again.
            WaitWhilePaused();
            if (IsAborted())
                throw CFtpFailure(kAbortedText);
            const int64_t now = Now();
            if (now >= nextLove) {
                VSM_LOG(LOG_LEVEL_VERBOSE, "Sending love to mediad");
                m_ftp->SendLove();
                nextLove = now + kLoveIntervalMs;
            }
        }
        while (runs.HandedOver() > 0)
            writeOldest();
    } catch (...) {
        // What arrived in whole blocks is kept, so that a resume asks only
        // for the rest; the first failure is the one told.
        try {
            // A run cut off at 20 bytes hands over 16; the incomplete last block cannot be
            // deciphered and is fetched again on resume.
            if (run && filled >= size_t(kBlock))
                runs.HandOver(filled / kBlock * kBlock);
            while (writable && runs.HandedOver() > 0)
                writeOldest();
        } catch (...) {
        }
        throw;
    }
    return m_ftp ? m_ftp->CloseRemoteFile() : static_cast<int32_t>(VSM_E_UNKNOWN);
}

// The header is four bytes "ENCR" followed by the plain size as a big-endian 32-bit number. It may
// arrive in pieces, so reading continues until all eight bytes are in; a mismatch fails the
// transfer before any content is written.
void CDelivDownloadTxn::ReceiveHeader(uint32_t s) {
    uint8_t header[kHeader];
    for (size_t got = 0; got < sizeof header;) {
        const size_t count = m_ftp->RcvChunk(header + got, sizeof header - got);
        if (count == 0)
            throw CFtpFailure("RcvChunk returned 0");
        got += count;
        if (IsAborted())
            throw CFtpFailure(kAbortedText);
    }
    if (std::memcmp(header, "ENCR", 4) != 0 || vsm::be::Get32(header + 4) != s)
        throw CFtpFailure("The delivered file's header does not match its listing");
}

// The reason stored here becomes the attempt's failure text in the base class. After a cancel the
// transaction is not marked failed as well.
void CDelivDownloadTxn::AbandonReceive(const std::string& text, const std::string& localPath,
                                       const std::string& reason) {
    VSM_LOG(LOG_LEVEL_ERROR, text);
    // Said by the retry.
    m_transferFailure = reason;
    // The ".inc" file stays for a later resume.
    std::remove(localPath.c_str());
    if (!IsCancelCalled())
        MarkFailed();
}

// Reached without a script, there is nothing to unpack. Otherwise KeepFiles comes before the
// worker is given the paths, since it still needs the files after this transaction is gone.
void CDelivDownloadTxn::DoPassed() {
    if (!m_script)
        return;
    m_script->KeepFiles();
    if (IServerCommunication* communication = ServerCommunication())
        communication->FireOnDownloadEnd(true);
    std::string scriptPath, spoolPath;
    m_script->GetScriptFilename(scriptPath);
    m_script->GetSpoolFilename(spoolPath);
    CDeliveryWorkerControl::GetInstance()->StartUnpack(scriptPath, spoolPath, DELIVERY_PROGRESS_ID);
}

void CDelivDownloadTxn::DoCancel() {
    CProgressHandler::GetInstance()->RemoveTask(DELIVERY_PROGRESS_ID);
}
