#pragma once

#include "platform/UniqueFd.h"

#include <functional>
#include <memory>
#include <string>

class CPersistentFile;
class CPersistentStore;

namespace vsm::delivery {

// The file a received object is restored into: written under a part name in a
// folder opened without following links, and given its own name only once the
// restore commits it, so that a failed or cancelled restore leaves nothing
// behind and an interrupted one never leaves a partial file under that name.
class ExtractOutput {
public:
    ExtractOutput();
    ~ExtractOutput();
    ExtractOutput(const ExtractOutput&) = delete;
    ExtractOutput& operator=(const ExtractOutput&) = delete;

    // Creates partName in the folder, whose path folderPath names for
    // messages and moves; one an interrupted attempt left there is replaced.
    // The restore is committed as name (or the first free "stem N.ext", the
    // search starting at *nextNumber when given: see MoveToUniqueName).
    // False (errno set) on failure.
    bool Create(platform::UniqueFd folder, const std::string& folderPath, const std::string& name,
                const std::string& partName, unsigned* nextNumber = nullptr);
    // The folder the output is in (valid until the output goes).
    int FolderFd() const { return m_folder.get(); }

    CPersistentStore& Store();
    // errno of the first write into the output that failed; 0 when none.
    int WriteError() const;
    // The name in the folder (the part name until committed), and the whole
    // path.
    const std::string& GetName() const { return m_name; }
    std::string GetPath() const { return m_folderPath + "/" + m_name; }

    // Puts a finished data file in place of the output (a rename, or a copy
    // across file systems); the data file is gone afterwards. False on failure.
    bool TakeOver(const std::string& dataPath);

    // Writes out what is buffered and keeps the file under its own name,
    // handing that name to beforeNaming first (see MoveToUniqueName). False
    // when a write or the naming failed; a file written whole but not named
    // stays under its part name for a later attempt.
    bool Commit(const std::function<bool(const std::string&)>& beforeNaming = {});

private:
    platform::UniqueFd m_folder;
    std::string m_folderPath;
    std::string m_name;
    std::string m_finalName;
    std::unique_ptr<CPersistentFile> m_store;
    unsigned* m_nextNumber = nullptr;
    bool m_committed = false;
    // Written out whole: kept under the part name even when not named.
    bool m_whole = false;
};

} // namespace vsm::delivery
