/*
 * Keeps a text record of restored files, to recognise or remove them in a later attempt. The
 * constructor opens the record for appending and loads its lines into a map; adding a file takes
 * its identity from the file system, appends a line and then updates the map. IsSameFile takes the
 * identity afresh and compares it, which RemoveRecorded requires before it unlinks a file. A
 * record whose map is still empty is deleted with the object.
 */
#include "delivery/packing/RestoredFiles.h"

#include "delivery/packing/ExtractTarget.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vsm::delivery {

namespace {

// One line per object: key, device, inode, size, change time in nanoseconds
// and the name, key and name in hexadecimal (they may hold any byte).
std::string Hex(const std::string& text) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        // A plain char may be negative, which would spoil the shift and the index; as unsigned,
        // byte 0xE9 becomes "e9".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string* text) {
    if (hex.size() % 2 != 0)
        return false;
    text->clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            value = value * 16 + digit;
        }
        *text += static_cast<char>(value);
    }
    return true;
}

bool Identify(int dirFd, const std::string& name, RestoredFiles::Entry* entry) {
    struct stat info {};
    // The name itself is examined, not what a link points to, so a symbolic link fails the regular
    // file test just as a folder does.
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    entry->device = static_cast<uint64_t>(info.st_dev);
    entry->inode = static_cast<uint64_t>(info.st_ino);
    entry->size = static_cast<int64_t>(info.st_size);
    entry->modifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

constexpr char kSeparator = '\\';

std::map<std::string, RestoredFiles::Entry> ReadRecord(const std::string& path) {
    std::map<std::string, RestoredFiles::Entry> entries;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hexKey, hexName, key;
        RestoredFiles::Entry entry;
        // A line that lacks a field or holds bad hex is skipped and the rest are still read. A
        // later line replaces an earlier one with the same key, because new records are appended
        // and old ones stay.
        if (fields >> hexKey >> entry.device >> entry.inode >> entry.size >> entry.modifiedNs >>
                hexName &&
            FromHex(hexKey, &key) && FromHex(hexName, &entry.name) && !entry.name.empty())
            entries[key] = std::move(entry);
    }
    return entries;
}

// Removes the file that entry records, in the folder its key names below
// rootFd, then each folder on that path left empty, the deepest first.
void RemoveEntry(int rootFd, const std::string& key, const RestoredFiles::Entry& entry) {
    const size_t separator = key.find(kSeparator);
    std::vector<std::string> parts;
    std::vector<std::string> named;
    // The recorded name is checked as the stored path's parts are: a
    // damaged record must not reach outside its folder.
    if (!SplitStoredPath(entry.name, &named) || named.size() != 1)
        return;
    if (separator == std::string::npos) {
        // The delivery's one file, restored in rootFd itself.
        if (RestoredFiles::IsSameFile(rootFd, entry))
            ::unlinkat(rootFd, entry.name.c_str(), 0);
        return;
    }
    if (!SplitStoredPath(key.substr(separator), &parts))
        return;
    // The last part is the file and the others are its folders: the key "7\docs\old\a.txt" gives
    // depth 2, and the loop below tries "old" first, then "docs".
    const size_t depth = parts.size() - 1;
    {
        const platform::UniqueFd folder = OpenSubfolders(rootFd, parts, depth, false);
        // The file is looked up by its recorded name, not by the last part of the key, since a
        // file may be restored under another name than its stored one.
        if (!folder.valid() || !RestoredFiles::IsSameFile(folder.get(), entry))
            return;
        ::unlinkat(folder.get(), entry.name.c_str(), 0);
    }
    // Each folder is removed through a descriptor of its parent. The first refusal ends the loop,
    // as a folder that stays keeps those above it from being empty.
    for (size_t made = depth; made > 0; --made) {
        const platform::UniqueFd parent = OpenSubfolders(rootFd, parts, made - 1, false);
        // Fails, as it should, on a folder that holds anything else.
        if (!parent.valid() || ::unlinkat(parent.get(), parts[made - 1].c_str(), AT_REMOVEDIR) != 0)
            return;
    }
}

} // namespace

std::string RestoredFiles::RecordPathOf(const std::string& scriptPath) {
    return scriptPath + ".restored";
}

// Id "7" with parts "docs" and "a.txt" gives "7\docs\a.txt"; without parts the key is the bare id,
// which RemoveEntry takes for a file in the root itself. The id must hold no backslash, because
// RemoveEntry cuts the key at the first one.
std::string RestoredFiles::KeyOf(const std::string& id, const std::vector<std::string>& parts) {
    std::string key = id;
    for (const std::string& part : parts)
        key += kSeparator + part;
    return key;
}

// The record file itself is left in place, and a file that has changed since it was recorded is
// passed over.
void RestoredFiles::RemoveRecorded(const std::string& recordPath, const std::string& destination) {
    if (recordPath.empty() || destination.empty())
        return;
    const platform::UniqueFd root = OpenFolder(destination);
    if (!root.valid())
        return;
    for (const auto& [key, entry] : ReadRecord(recordPath))
        RemoveEntry(root.get(), key, entry);
}

RestoredFiles::RestoredFiles(std::string path) : m_path(std::move(path)) {
    if (m_path.empty())
        return;
    // Held from the start: a delivered file cannot take the record's name.
    m_file.reset(platform::retryOnInterrupt([&] {
        return ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    // A failed open is not reported here: earlier entries can still be found, but adding one
    // returns false.
    m_entries = ReadRecord(m_path);
}

RestoredFiles::~RestoredFiles() {
    if (m_entries.empty())
        Remove();
}

// The pointer reaches into the map, so adding the same key again overwrites what it points to.
const RestoredFiles::Entry* RestoredFiles::Find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

// Device and inode reveal a file put in place of the restored one; size and change time reveal an
// edit of the same file.
bool RestoredFiles::IsSameFile(int dirFd, const Entry& entry) {
    Entry now;
    return Identify(dirFd, entry.name, &now) && now.device == entry.device &&
           now.inode == entry.inode && now.size == entry.size && now.modifiedNs == entry.modifiedNs;
}

bool RestoredFiles::Add(const std::string& key, int dirFd, const std::string& name) {
    return AddBeforeNaming(key, dirFd, name, name);
}

bool RestoredFiles::AddBeforeNaming(const std::string& key, int dirFd, const std::string& current,
                                    const std::string& name) {
    // A restore that keeps no record (none was asked for) has nothing to fail.
    if (m_path.empty())
        return true;
    Entry entry;
    // The identity is read under the current name while the line stores the final one. A missing
    // or irregular file fails here, before anything is written.
    if (!Identify(dirFd, current, &entry))
        return false;
    entry.name = name;
    std::ostringstream line;
    line << Hex(key) << ' ' << entry.device << ' ' << entry.inode << ' ' << entry.size << ' '
         << entry.modifiedNs << ' ' << Hex(name) << '\n';
    const std::string text = line.str();
    if (!m_file.valid() || !platform::writeAll(m_file.get(), text.data(), text.size()))
        return false;
    // Updated only after the line is written, so a failed write leaves what Find returns
    // unchanged.
    m_entries[key] = std::move(entry);
    return true;
}

// The open descriptor follows the moved file, so appending goes on without reopening. An empty
// path stays empty, which keeps a restore without a record that way.
void RestoredFiles::MovedTo(std::string path) {
    if (!m_path.empty())
        m_path = std::move(path);
}

// Adding after this returns false, because the descriptor is gone while the path is still set.
// Entries already in the map can still be found.
void RestoredFiles::Remove() {
    m_file.reset();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

} // namespace vsm::delivery
