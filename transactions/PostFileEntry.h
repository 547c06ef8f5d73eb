#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One file of a post: entry 0 the change spool, then one entry per media
// record. Sizes are 64-bit: media files of 4 GiB and more are posted too.
struct CPostFileEntry {
    // The name on the media server: the ticket for the change spool (a
    // placeholder until the server hands one out), the media id's 32
    // hexadecimal characters for media.
    std::string name;
    // Bytes of the local file.
    int64_t size = 0;
    // Bytes of it the media server holds.
    int64_t serverBytes = 0;
    std::string localPath;
    // Enciphered when the session is: media of an unflagged record.
    bool encipher = false;

    bool IsComplete() const { return serverBytes == size; }
};

using PostFileList = std::vector<CPostFileEntry>;
