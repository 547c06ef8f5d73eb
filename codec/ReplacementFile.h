#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <memory>
#include <string>

class CPersistentFile;

namespace vsm::codec {

// The output of a task, written so that it replaces what was at its path only
// once it is complete. The bytes go to a new file created exclusively beside
// the destination; Commit renames it over the destination. A task that fails
// or is cancelled never commits, and the temporary goes with this object, so
// whatever was at the destination stays as it was and nothing is left behind.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Removes the temporary unless it was committed.
    ~ReplacementFile();

    // Creates the temporary beside `destination`, with the permission bits,
    // and as far as the user may the owner and group, of the regular file it
    // replaces, else those of any new file. 0, or
    // 0x8804A008 when the destination is something other than a regular file
    // the user may write, a symbolic link or a new name (a FIFO, a device, a
    // folder, a write-protected file), or when no file can be created in its
    // folder. A symbolic link is replaced itself, never followed into its
    // target.
    int32_t Open(const std::string& destination);

    // The store to write; valid after a successful Open.
    CPersistentFile& Store() { return *m_store; }

    // Writes every byte to the disk, renames the temporary over the
    // destination and syncs its folder. 0, or 0x8804A009 when the bytes or the rename fail (the
    // destination is then untouched).
    int32_t Commit();

private:
    std::string m_destination;
    std::string m_temporary;
    std::unique_ptr<CPersistentFile> m_store;
    platform::UniqueFd m_syncFd; // the temporary, to sync it before the rename
};

} // namespace vsm::codec
