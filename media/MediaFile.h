#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CVsmFileLocator;

// What the media code asks of a media file before it takes it.
struct MediaFileStatus {
    uint64_t size = 0;
    std::time_t modified = 0;
};

// 0 when the file can be media: 0x88140113 for a cut path, 0x88140111 when it
// is no regular file that can be read, 0x88140115 when its size does not fit
// the 32 bits a locator carries (2 GiB or more).
int32_t CheckMediaFile(const CVsmFileLocator& file, MediaFileStatus& status);

// Creates the empty file a request's media will be written to, with the cache
// folders above it that do not exist yet. An existing file is never emptied:
// it is another media file. 0, 0x88140113 for a cut path, 0x88140123 for a
// full disk, 0x8804010E for a folder or file the disk refuses, else
// 0x84140103.
int32_t CreateEmptyTarget(const CVsmFileLocator& target);

// Makes a target's name and creates its empty file as CreateEmptyTarget does;
// while the name is taken by a file another request made meanwhile, the name
// is made again (the name maker numbers a taken name): two requests never
// share a target, and a name another file holds is never taken. 0 with target
// set, else the results of CreateEmptyTarget (0x84140103 also when the maker
// is out of names: it answers again the one it found taken).
int32_t ClaimEmptyTarget(const std::function<CVsmFileLocator()>& makeName, CVsmFileLocator& target);

// The media id of a file's media: the MD5 digest of "<path>_<size>_<seconds
// of its last modification>" as four big-endian words, the first with its two
// top bits clear (ids made at random for memory media set them). The same
// unchanged file gives the same id.
CId MakeFileMediaId(const std::string& path, uint64_t size, std::time_t modified);
