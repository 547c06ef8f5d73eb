#pragma once

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A plug-in folder of the test's own, holding links to built plug-ins under
// names that fix their load order.
class PlugInFolder {
public:
    PlugInFolder() = default;

    const std::string& Path() const { return m_path; }

    void Add(const std::string& library, const std::string& name) {
        std::filesystem::create_symlink(library, std::filesystem::path(m_path) / name);
    }

private:
    vsm::test::TempFolder m_folder;
    std::string m_path = m_folder.path();
};
