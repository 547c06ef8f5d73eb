#pragma once

#include "delivery/state/DeliveryState.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The one file that says a delivery was interrupted: "aborted.vxn" in the
// user's private state folder, mode 0600. It names the files being sent, the
// delivery's id, ticket and keys, so it is never readable by others, always
// replaced whole, and read back with every length checked.

// Reads of a file handed to the program as a possible ticket stop here.
constexpr size_t kDeliveryFileHeadBytes = 4096;
// A state file larger than this is not one the program wrote.
constexpr size_t kMaxStateFileBytes = 16u << 20;

// The state file's path; empty when the state folder cannot be made private.
std::string GetStateFilePath();

// Whether the path names the state file itself (the same file, however it is
// spelled); false when either does not exist.
bool IsStateFile(const std::string& path);

// A new file that replaces its destination only once it is whole: the bytes go
// to a new 0600 file beside it, and Commit renames that over the destination.
// Until then, and after any failure, the destination stays as it was.
class CStateFileWriter {
public:
    CStateFileWriter() = default;
    CStateFileWriter(const CStateFileWriter&) = delete;
    CStateFileWriter& operator=(const CStateFileWriter&) = delete;
    // Removes the new file unless it was committed.
    ~CStateFileWriter();

    // Writes and syncs the bytes into the new file; false when it cannot be
    // made or written.
    bool Stage(const std::string& destination, std::string_view bytes);
    // Renames the new file over the destination and syncs the folder.
    bool Commit();

private:
    std::string m_destination;
    std::string m_staged;
};

// Puts the bytes in the state file, replacing any earlier one; false when
// they could not be written (the earlier file then stays whole).
bool ReplaceStateFile(std::string_view bytes);

// The record of a send the server has accepted, or of a receive whose folder
// was chosen, as the state file; false when it could not be written. A resumed
// send keeps the record it was resumed from: its caller does not save again.
bool SaveSendState(const DeliverySendState& state);
bool SaveReceiveState(const DeliveryReceiveState& state);

// The whole state file into bytes; false when there is none, or it is not a
// regular file of this user, or it is larger than kMaxStateFileBytes.
bool ReadStateFile(std::string& bytes);

// The interrupted delivery the state file keeps, in the user's words ("an
// interrupted send of \"<source>\"" or "an interrupted receive into
// \"<folder>\""); empty when it keeps none that could be resumed, or only
// a receive of `receivingKey` (that same delivery, opened again).
std::string DescribeKeptDelivery(const std::string& receivingKey);

// Removes the state file, then the marks of its send's finish; true when no
// state file is left. A stop in between leaves marks without a record, which
// the next send's record forgets: never a record without its marks.
bool DeleteStateFile();

// The send of the state file has asked the server to finish it (the server
// tells the recipients then): a mark beside the state file, so that a resume
// does not ask again. Marked only while a state file exists.
bool MarkFinishAsked();
bool WasFinishAsked();

// The server answered that it finished the send of the state file (the
// recipients are told): a mark naming that record's delivery, synced, so
// that a start after a stop finishes the send's clean-up and never asks the
// server to finish it again. Marked only while a send's record exists.
bool MarkSendFinished();
bool WasSendFinished(uint64_t deliveryId);

// Forgets both marks of a finish (a new send has asked nothing yet).
void ForgetFinishMarks();

// The summary of the state file's send (deliveryId) was saved: its record
// says so, so that a resume does not save it again. False when the record
// is another's or could not be written.
bool RecordSummarySaved(uint64_t deliveryId);

// Moves a state file that cannot be read back out of the way, beside it as
// "aborted.vxn.damaged" (its mode kept, an earlier one replaced), so that the
// next start no longer trips on it while it stays for a look; true when it
// went.
bool SetAsideStateFile();

// The first `limit` bytes of a regular file (the whole file when it is
// shorter); false when it cannot be opened or is no regular file.
bool ReadFileHead(const std::string& path, size_t limit, std::string& bytes);
