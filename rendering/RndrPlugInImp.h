#pragma once

#include "codec/RenderPlugIn.h"

#include <cstdint>
#include <memory>
#include <string>

// A loaded plug-in library and its twelve bound exports. The table is null
// while nothing is loaded.
class CRndrPlugInImp {
public:
    virtual ~CRndrPlugInImp() = default;
    // 0, 0x8804A000 when the library does not load, 0x8804A001 when an export
    // is missing (the library is unloaded again).
    virtual int32_t Load(const std::string& path) = 0;
    virtual void Unload() = 0;

    const StRndrPlugInEntryPoints* GetEntryPoints() const { return m_entryPoints.get(); }

protected:
    std::unique_ptr<StRndrPlugInEntryPoints> m_entryPoints;
};

// The dynamic loader's form: the library is opened with every symbol bound at
// once and kept to itself (RTLD_NOW | RTLD_LOCAL), so that two plug-ins never
// see each other's symbols.
class CRndrPlugInDlImp final : public CRndrPlugInImp {
public:
    CRndrPlugInDlImp() = default;
    ~CRndrPlugInDlImp() override { Unload(); }
    CRndrPlugInDlImp(const CRndrPlugInDlImp&) = delete;
    CRndrPlugInDlImp& operator=(const CRndrPlugInDlImp&) = delete;

    int32_t Load(const std::string& path) override;
    void Unload() override;

private:
    void* m_module = nullptr;
};
