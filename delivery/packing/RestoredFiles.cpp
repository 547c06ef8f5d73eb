#include "delivery/packing/RestoredFiles.h"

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
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    entry->device = static_cast<uint64_t>(info.st_dev);
    entry->inode = static_cast<uint64_t>(info.st_ino);
    entry->size = static_cast<int64_t>(info.st_size);
    entry->modifiedNs = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

} // namespace

RestoredFiles::RestoredFiles(std::string path) : m_path(std::move(path)) {
    if (m_path.empty())
        return;
    // Held from the start: a delivered file cannot take the record's name.
    m_file.reset(platform::retryOnInterrupt([&] {
        return ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    std::ifstream in(m_path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hexKey, hexName, key;
        Entry entry;
        if (fields >> hexKey >> entry.device >> entry.inode >> entry.size >> entry.modifiedNs >>
                hexName &&
            FromHex(hexKey, &key) && FromHex(hexName, &entry.name) && !entry.name.empty())
            m_entries[key] = std::move(entry);
    }
}

RestoredFiles::~RestoredFiles() {
    if (m_entries.empty())
        Remove();
}

const RestoredFiles::Entry* RestoredFiles::Find(const std::string& key) const {
    const auto found = m_entries.find(key);
    return found == m_entries.end() ? nullptr : &found->second;
}

bool RestoredFiles::IsSameFile(int dirFd, const Entry& entry) {
    Entry now;
    return Identify(dirFd, entry.name, &now) && now.device == entry.device &&
           now.inode == entry.inode && now.size == entry.size && now.modifiedNs == entry.modifiedNs;
}

bool RestoredFiles::Add(const std::string& key, int dirFd, const std::string& name) {
    Entry entry;
    if (m_path.empty() || !Identify(dirFd, name, &entry))
        return false;
    entry.name = name;
    std::ostringstream line;
    line << Hex(key) << ' ' << entry.device << ' ' << entry.inode << ' ' << entry.size << ' '
         << entry.modifiedNs << ' ' << Hex(name) << '\n';
    const std::string text = line.str();
    if (!m_file.valid() || !platform::writeAll(m_file.get(), text.data(), text.size()))
        return false;
    m_entries[key] = std::move(entry);
    return true;
}

void RestoredFiles::Remove() {
    m_file.reset();
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

} // namespace vsm::delivery
