#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace vsm::test {

// Makes the files of one folder behave as on a full disk: the program's
// write, pwrite and pwrite64 take what room is left and then fail with the
// given error (ENOSPC unless told). Only programs that link
// vsm_test_full_disk have it; everything else they write goes through. The
// same file, loaded with LD_PRELOAD as vsm_test_full_disk_preload, reads the
// folder and the room from VSM_TEST_FULL_DISK_FOLDER and
// VSM_TEST_FULL_DISK_ROOM (bytes), so that a whole program meets the disk.
class FullDisk {
public:
    FullDisk(const std::string& folder, int64_t room, int error = ENOSPC);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // How many writes were refused so far.
    static int64_t Refused();
};

} // namespace vsm::test
