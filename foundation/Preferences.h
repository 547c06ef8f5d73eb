#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <string>

// The per-user preference store: named text and integer values in sections
// under the deliverable's root. Nothing is cached: a value written is seen by
// the next read in any process. A value that cannot be read gives the default.
class VSM_EXPORT CPreferences {
public:
    virtual ~CPreferences() = default;

    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const std::string& defaultValue) = 0;
    virtual int32_t GetLong(const std::string& section, const std::string& key,
                            int32_t defaultValue) = 0;
    virtual std::string GetString(const std::string& section, const std::string& key,
                                  const char* defaultValue) = 0;
    virtual std::string GetIndexedString(const std::string& section, int16_t index,
                                         const std::string& defaultValue) = 0;
    virtual bool SetString(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
    virtual bool SetLong(const std::string& section, const std::string& key, int32_t value) = 0;
    virtual bool SetString(const std::string& section, const std::string& key,
                           const char* value) = 0;
    virtual bool SetIndexedString(const std::string& section, int16_t index,
                                  const std::string& value) = 0;
    virtual bool DeleteValue(const std::string& section, const std::string& key) = 0;
    // The interface's last operation, kept so that its order is whole; it has no
    // meaning and nothing calls it. The store answers 10.
    virtual int32_t Reserved(const std::string& section, const std::string& key) = 0;
};

// The root of this deliverable's values: the library and the codec plug-in
// share one, the control application has its own.
VSM_EXPORT const char* PreferencesRoot();
// The library's root, which the control application reads too for what it
// must agree on with the library (the library's wait for its answers).
const char* LibraryPreferencesRoot();

// The process-wide store, opened on first use; null while it cannot be opened
// (it is tried again at each use until it opens), so every caller tests it.
VSM_EXPORT CPreferences* GetPreferences();

// Why the process-wide store cannot be used (it cannot be opened, or refused
// its latest change), in the user's words: a damaged or busy store, a disk
// that is full, a store that may not be written.
VSM_EXPORT std::string PreferencesProblem();
