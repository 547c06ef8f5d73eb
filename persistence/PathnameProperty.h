#pragma once

#ifdef VSM_CONTROL_BUILD

#include "foundation/PathNames.h"
#include "persistence/Property.h"
#include "persistence/PropertyIds.h"

#include <string>

// A path with the platform whose notation it uses: 2 is this machine's own
// form, 1 a path with ":" as separator, anything else a path with "/". The
// getter hands out a path of this machine's form as it is, whether it was set
// here or read back from a stream, and converts any other (ConvertPathToLocal).
// Control application only.
//
// Payload: u32 platform, then the path as a text.
class CPathnameProperty final : public CProperty {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_PATHNAME;
    static constexpr int32_t kLocalPlatform = PATH_PLATFORM_LOCAL;

    CPathnameProperty();

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    std::string GetPathname(CPersistent* owner) override;
    // False when the text equals the stored one, whatever its platform;
    // otherwise stores it as a local path. Leaves the modified flag alone.
    bool SetPathname(CPersistent* owner, const std::string& path) override;
    const CId& GetClassId() const override;

    int32_t GetPlatform() const { return m_platform; }
    const std::string& GetStoredPath() const { return m_path; }

private:
    int32_t m_platform = 0;
    std::string m_path;
};

#endif
