#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRndrPlugInList;

// Finds the plug-in libraries and loads each usable one into the list.
class CRndrPlugInManagerImp {
public:
    virtual ~CRndrPlugInManagerImp() = default;
    // Loads every plug-in of the folders, in their order.
    virtual int32_t LoadAll(CRndrPlugInList& list, const std::vector<std::string>& folders) = 0;
    // The folders to search: the install folder, the build tree's codec folder
    // when the program runs from the build, and the user's folder (preference
    // "Rendering2"/"PlugIn Directory") when one is set.
    virtual std::vector<std::string> GetPlugInDirs() = 0;
};

// The Linux finder: every "*.so" of each folder, names sorted within a
// folder. A folder that anyone may write to, or a library owned by someone
// other than the user or root, is passed over with a log line: loading it
// would run another user's code.
class CRndrPlugInManagerDlImp final : public CRndrPlugInManagerImp {
public:
    int32_t LoadAll(CRndrPlugInList& list, const std::vector<std::string>& folders) override;
    std::vector<std::string> GetPlugInDirs() override;

    // The libraries of one folder that may be loaded, sorted by name.
    static std::vector<std::string> ListLibraries(const std::string& folder);
};
