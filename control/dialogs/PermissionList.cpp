/*
 * Turns a permission list from the server's bytes into entries and back, and merges typed names
 * into the entries. Reading uses one counted-list reader twice, for users and then groups, and
 * hands the result over only when both lists parsed. Writing passes over the entries once per
 * kind, so the vector may mix users and groups, as it does after AddPermissionNames has appended
 * to it.
 */
#include "control/dialogs/PermissionList.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "transport/WireReader.h"

#include <algorithm>
#include <limits>

namespace vsm::dialogs {
namespace {

// The smallest entry: level, an empty name's length, the flag.
constexpr size_t kSmallestEntry = 4 + 4 + 1;
constexpr int32_t kMemoryStep = 8192;

bool ReadEntries(CWireReader& reader, int32_t kind, std::vector<PermissionEntry>& out) {
    uint32_t count = 0;
    // The bytes left bound the count before any entry is read: with 20 left, 20 / 9 allows 2
    // entries, so a count of 3 fails here and not after a long loop.
    if (!reader.ReadU32(count) || count > reader.Remaining() / kSmallestEntry)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        PermissionEntry entry;
        uint32_t level = 0;
        if (!reader.ReadU32(level) || !reader.ReadString(entry.name) || !reader.ReadU8(entry.flag))
            return false;
        // The dialog shows and sends back only the four levels: another
        // would go back to the server unseen.
        if (level < PERMISSION_READ || level > PERMISSION_DELETE)
            return false;
        entry.level = static_cast<int32_t>(level);
        entry.kind = kind;
        out.push_back(std::move(entry));
    }
    return true;
}

} // namespace

bool ReadPermissions(const uint8_t* data, size_t size, ReceivedPermissions& out) {
    // The reader takes a 32-bit size; a larger one is refused, as the cast below would cut it.
    if (!data || size > std::numeric_limits<uint32_t>::max())
        return false;
    CWireReader reader(data, static_cast<uint32_t>(size));
    ReceivedPermissions read;
    if (!reader.ReadString(read.owner) || !ReadEntries(reader, KIND_USER, read.entries) ||
        !ReadEntries(reader, KIND_GROUP, read.entries))
        return false;
    out = std::move(read);
    return true;
}

std::unique_ptr<CPersistentMemoryBuffer>
WritePermissions(const std::vector<PermissionEntry>& entries) {
    auto buffer = std::make_unique<CPersistentMemoryBuffer>(kMemoryStep);
    for (int32_t kind : {KIND_USER, KIND_GROUP}) {
        const auto count =
            std::count_if(entries.begin(), entries.end(),
                          [kind](const PermissionEntry& e) { return e.kind == kind; });
        *buffer << static_cast<uint32_t>(count);
        for (const PermissionEntry& entry : entries) {
            if (entry.kind == kind)
                *buffer << entry.level << entry.name;
        }
    }
    buffer->ResetPosition();
    return buffer;
}

std::vector<std::string> AddPermissionNames(std::vector<PermissionEntry>& entries,
                                            const std::string& owner, const std::string& text,
                                            int32_t kind, int32_t level) {
    std::string names = text;
    // Spaces go from inside names too: "Ann Lee, Bob" becomes "AnnLee,Bob".
    std::erase(names, ' ');
    const size_t first = names.find_first_not_of(',');
    names = first == std::string::npos ? std::string() : names.substr(first);
    // When nothing is left, find_last_not_of gives npos, and npos + 1 wraps to 0: a valid erase on
    // the empty string.
    names.erase(names.find_last_not_of(',') + 1);

    std::vector<std::string> refused;
    size_t start = 0;
    while (start <= names.size() && !names.empty()) {
        // Without a further comma the name runs to the end. "a,,b" gives "a", an empty name that
        // is skipped, then "b" with comma = 4; start becomes 5 and the loop ends.
        const size_t comma = std::min(names.find(',', start), names.size());
        const std::string name = names.substr(start, comma - start);
        start = comma + 1;
        if (name.empty())
            continue;
        // Only a user can be the owner: a group with the same name is added.
        if (kind == KIND_USER && name == owner) {
            refused.push_back(name);
            continue;
        }
        // This also sees names added earlier in the same call, so "bob,bob" adds one entry. An
        // entry already listed keeps its level.
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const auto& entry) {
            return entry.kind == kind && entry.name == name;
        });
        if (!listed)
            entries.push_back({name, level, kind, 0});
    }
    return refused;
}

std::string OwnerRefusedText(const std::string& name) {
    return "Couldn't add user " + name + " because " + name + " is the owner.";
}

} // namespace vsm::dialogs
