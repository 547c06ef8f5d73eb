#pragma once

#ifdef VSM_CONTROL_BUILD

#include "persistence/Property.h"
#include "persistence/PropertyIds.h"

#include <string>

// A whole backing file whose content travels as the payload. The property owns
// the file and deletes it when it goes or takes another file, unless a caller
// detached it with OpenFile. Control application only.
//
// Payload: u32 length, then the file's bytes.
class CFileProperty final : public CProperty {
public:
    static constexpr uint16_t kTypeCode = PROPERTY_TYPE_FILE;

    CFileProperty();
    ~CFileProperty() override;

    void DoLoad(CPersistentStore* store, uint16_t propertyVersion) override;
    void DoSave(CPersistentStore* store) override;
    // A store on the backing file (caller owns), or null when there is none;
    // with detach the property forgets the file and no longer deletes it.
    CPersistentFile* OpenFile(bool detach) override;
    // Takes the file at path (a new empty temporary file for an empty path) and
    // returns its length. The path the property already holds keeps its file.
    int32_t SetFile(const std::string& path) override;
    // Copies size bytes from the source over the start of the backing file.
    void WriteFile(CPersistentStore* source, int32_t size) override;
    const CId& GetClassId() const override;

    const std::string& GetPath() const { return m_path; }

private:
    void DeleteFile();
    // Makes a new empty temporary file and takes it.
    void TakeNewTempFile(const char* context);

    std::string m_path;
};

#endif
