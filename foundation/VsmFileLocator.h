#pragma once

#include "platform/Export.h"

#include <cstddef>

// A file or folder named by its path, held in a fixed array so that locators
// copy freely and need no clean-up. An empty path means no file.
//
// A path longer than the array is kept cut, as the fixed-size records that
// carry locators require; IsCut() tells so. A cut path names another file:
// whoever opens, creates or deletes a file through a locator refuses a cut one
// with VSM_E_FILE_NAME (0x88140113) instead.
class VSM_EXPORT CVsmFileLocator {
public:
    static constexpr size_t kCapacity = 256;

    CVsmFileLocator() = default;
    explicit CVsmFileLocator(const char* path);
    CVsmFileLocator(const CVsmFileLocator& other);
    CVsmFileLocator& operator=(const CVsmFileLocator& other);

    // Stores the path, cut to 255 bytes; null or empty clears it. Always true.
    bool SetPath(const char* path);
    // A copy the caller frees with VsmDeallocate; never null while one byte can
    // be allocated.
    char* GetPathCopy() const;

    const char* GetPath() const { return m_path; }
    bool IsEmpty() const { return m_path[0] == '\0'; }
    bool IsCut() const { return m_cut; }

private:
    char m_path[kCapacity] = {};
    bool m_cut = false;
};
