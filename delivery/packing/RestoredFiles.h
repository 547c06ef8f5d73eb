#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vsm::delivery {

// What the unpacks of one delivery restored, kept in a file beside its script:
// for each object (by a key the caller makes of its identifier and path) the
// name it was given and the identity of the file written there. A later attempt at the same
// delivery keeps a file it finds only when it is that very file, so that neither a file of the user
// nor one of another delivery passes for this delivery's own.
class RestoredFiles {
public:
    struct Entry {
        std::string name;
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedNs = 0;
    };

    // Reads what path records (nothing when it is missing or damaged) and
    // holds the name: later records are appended to it. An empty path records
    // nothing.
    explicit RestoredFiles(std::string path);
    // A record of nothing is removed.
    ~RestoredFiles();
    RestoredFiles(const RestoredFiles&) = delete;
    RestoredFiles& operator=(const RestoredFiles&) = delete;

    // Where the record of the delivery whose script is at scriptPath is kept.
    static std::string RecordPathOf(const std::string& scriptPath);
    // The key of an object: its identifier and the parts of its stored path.
    static std::string KeyOf(const std::string& id, const std::vector<std::string>& parts);
    // Removes, below the folder destination, each file the record at
    // recordPath proves was restored there and is still that very file, then
    // the folders on its path that are left empty (a delivery of one file:
    // that file, in destination itself). Nothing is followed through a
    // link, and no path leaves destination.
    static void RemoveRecorded(const std::string& recordPath, const std::string& destination);

    // The entry of the object with key, or null.
    const Entry* Find(const std::string& key) const;
    // Whether name in the folder dirFd is still the file the entry records.
    static bool IsSameFile(int dirFd, const Entry& entry);
    // Records that the object with key was restored as name in dirFd. False
    // when the record could not be written (the file stays restored); true
    // when no record is kept.
    bool Add(const std::string& key, int dirFd, const std::string& name);
    // Records, before the rename that names it, that the file now called
    // current in dirFd is restored as name: a rename keeps what identifies
    // the file, so an attempt stopped on either side of the rename finds it
    // (as name, or still as current). False as Add.
    bool AddBeforeNaming(const std::string& key, int dirFd, const std::string& current,
                         const std::string& name);
    // The record file was moved, open, to path: where Remove finds it.
    void MovedTo(std::string path);
    // Deletes the record file: the delivery is unpacked.
    void Remove();

private:
    std::string m_path;
    // The record, open for appending from the start to its removal: one
    // write a restored file, not an open and close besides.
    platform::UniqueFd m_file;
    std::map<std::string, Entry> m_entries;
};

} // namespace vsm::delivery
