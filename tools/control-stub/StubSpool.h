#pragma once

#include "foundation/Id.h"
#include "tools/control-stub/StubRecord.h"

#include <map>
#include <memory>
#include <string>

class CSpoolFile;

// The download spool the stub hands the library with 400, built record by
// record from its script:
//   spool-down   object= class= parent= [name=] [owner=] [rend-class=]   a
//                "DOWN" record whose bytes are a small object stream (class: a
//                kind name such as track, or any braced id)
//   spool-media  object= parent= file= bytes=            a "DOWN" record of
//                inline media (the marker, the file's name, the bytes in hex)
//   spool-dele   object= class= parent=                  a "DELE" record
//   spool-dskm   object= class= parent= file= flags= path= cache=   "DSKM"
//   spool-raw    bytes=                                  bytes as they are,
//                counted as a record (a bad tag, say)
// "DELE" and "DSKM" go through the spool adaptor; "DOWN", which the adaptor
// only reads, by WriteDownloadRecord (DownloadRecord.h). An object= left out
// is a new id, recorded as "spooled TAG ID".
class StubSpool {
public:
    explicit StubSpool(const StubRecord& record);
    ~StubSpool();
    StubSpool(const StubSpool&) = delete;
    StubSpool& operator=(const StubSpool&) = delete;

    // Runs one spool-... line; false for a verb of another kind.
    bool Run(const std::string& verb, const std::map<std::string, std::string>& values);
    // Closes the spool, keeping its file for the library, and gives its path;
    // the next record starts a new spool.
    std::string Finish();

private:
    CSpoolFile& Spool();
    CId ObjectId(const std::map<std::string, std::string>& values, const char* tag) const;
    void WriteDown(const CId& objectId, const CId& classId, const CId& parentId,
                   const std::string& bytes);

    const StubRecord& m_record;
    std::unique_ptr<CSpoolFile> m_spool;
};
