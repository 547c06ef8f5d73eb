#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPersistentMemoryBuffer;

// The users and groups that hold permissions on a project folder or session,
// as the server sends them and as the permissions dialog sends them back.
//
// Received: string owner; u32 user count, then per user u32 level, string
// name, one flag byte; the same for the groups. Sent: the two counted lists
// without owner and flags. Integers big-endian, a string is a u32 length and
// its bytes.
namespace vsm::dialogs {

enum PermissionLevel : int32_t {
    PERMISSION_READ = 1,
    PERMISSION_READ_WRITE = 2,
    PERMISSION_CREATE = 3,
    PERMISSION_DELETE = 4,
};
enum PermissionKind : int32_t { KIND_USER = 0, KIND_GROUP = 1 };

struct PermissionEntry {
    std::string name;
    int32_t level = PERMISSION_READ;
    int32_t kind = KIND_USER;
    // Carried from the server; never sent back.
    uint8_t flag = 0;
    bool operator==(const PermissionEntry&) const = default;
};

struct ReceivedPermissions {
    std::string owner;
    // Users first, then groups, in the server's order.
    std::vector<PermissionEntry> entries;
};

// False, leaving out unchanged, when the bytes are cut short, a count is
// larger than the bytes left could hold or a level is not one of the four.
bool ReadPermissions(const uint8_t* data, size_t size, ReceivedPermissions& out);

// The sent form: every user entry, then every group entry, each in list
// order; positioned at its start.
std::unique_ptr<CPersistentMemoryBuffer>
WritePermissions(const std::vector<PermissionEntry>& entries);

// Adds the comma-separated names of text with the kind and level: spaces
// are dropped, empty names skipped, a name already listed with the kind
// skipped. A user named as the owner is not added; such names are returned,
// in order, for the caller to tell the user.
std::vector<std::string> AddPermissionNames(std::vector<PermissionEntry>& entries,
                                            const std::string& owner, const std::string& text,
                                            int32_t kind, int32_t level);

// The message for a user name that is the owner's.
std::string OwnerRefusedText(const std::string& name);

} // namespace vsm::dialogs
