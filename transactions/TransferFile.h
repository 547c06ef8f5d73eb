#pragma once

#include <string>
#include <vector>

// One file of a media transfer and whether it arrived.
struct CTransferFile {
    std::string name;
    bool done = false;
};

using TransferFileList = std::vector<CTransferFile>;
