/*
 * Turns the spool-... lines of a script into the records of a spool file. Run picks the record by
 * its verb and takes the fields from the key=value map; the first record opens the file, and later
 * ones share it until Finish closes it and gives its path. Object streams and inline media are
 * built in memory first, because WriteDownloadRecord takes finished bytes with their length, while
 * delete and media-file records go through CSpoolObjAdaptor. A malformed identifier or a failed
 * adaptor write leaves Run as an exception.
 */
#include "tools/control-stub/StubSpool.h"

#include "tools/control-stub/DownloadRecord.h"

#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "foundation/StreamOperators.h"
#include "persistence/Persistent.h"
#include "persistence/SpoolObjAdaptor.h"
#include "tools/script/ScriptLine.h"

#include <stdexcept>

namespace {

using Values = std::map<std::string, std::string>;

constexpr int32_t kStreamGrowth = 512;

// The kinds a script names by word.
struct NamedClass {
    const char* name;
    const CId& classId;
};

const NamedClass kClasses[] = {
    {"project", INTERNAL_CLSID_VESMAR_PROJECT},
    {"arrangement", INTERNAL_CLSID_VESMAR_ARRANGEMENT},
    {"track", INTERNAL_CLSID_VESMAR_TRACK},
    {"clip", INTERNAL_CLSID_VESMAR_CLIP},
    {"clip-event", INTERNAL_CLSID_VESMAR_CLIP_EVENT},
    {"fade", INTERNAL_CLSID_VESMAR_FADE},
    {"cross-fade", INTERNAL_CLSID_VESMAR_CROSS_FADE},
    {"asset", INTERNAL_CLSID_VESMAR_ASSET},
    {"custom", INTERNAL_CLSID_VESMAR_CUSTOM},
    {"rendering", INTERNAL_CLSID_VESMAR_RENDERING},
    {"media", CLSID_MEDIA},
};

std::string Text(const Values& values, const char* key) {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

// A key left out arrives here as empty text and yields the null id, so parent= may be missing;
// only text that is present and does not parse is an error.
CId ParseId(const std::string& text, const char* key) {
    CId id = CId::NoId();
    if (!text.empty() && !id.FromString(text.c_str()))
        throw std::invalid_argument(std::string("not an identifier: ") + key + "=" + text);
    return id;
}

// Text that matches no kind word is read as an id, so class=trak ends as "not an identifier:
// class=trak", and a missing class= as the null id.
CId ClassOf(const Values& values) {
    const std::string text = Text(values, "class");
    for (const NamedClass& named : kClasses)
        if (text == named.name)
            return named.classId;
    return ParseId(text, "class");
}

// An object as the other side streams it: its class, its id and the
// properties the script gives, nothing of the library's own classes.
class StreamedObject : public CPersistent {
public:
    explicit StreamedObject(const CId& classId) : m_classId(classId) {}
    CId GetClassId() override { return m_classId; }

private:
    CId m_classId;
};

} // namespace

StubSpool::StubSpool(const StubRecord& record) : m_record(record) {}

StubSpool::~StubSpool() = default;

CSpoolFile& StubSpool::Spool() {
    if (!m_spool)
        m_spool = std::make_unique<CSpoolFile>(true);
    return *m_spool;
}

// The key counts here, not its text: object= with nothing after it gives the null id, and only a
// line without the key gets a new one. The new id is recorded before anything is spooled, so its
// line can stand in the record even when the rest of the command throws.
CId StubSpool::ObjectId(const Values& values, const char* tag) const {
    if (values.count("object"))
        return ParseId(Text(values, "object"), "object");
    const CId made;
    m_record.Line(std::string("spooled ") + tag + " " + made.ToString());
    return made;
}

void StubSpool::WriteDown(const CId& objectId, const CId& classId, const CId& parentId,
                          const std::string& bytes) {
    CSpoolFile& spool = Spool();
    WriteDownloadRecord(spool, objectId, classId, parentId, bytes.data(),
                        static_cast<uint32_t>(bytes.size()));
    // The record is written straight to the spool, so the count is raised by hand, once for each
    // record.
    spool.IncrementRecordCount();
}

bool StubSpool::Run(const std::string& verb, const Values& values) {
    // Parsed before the verb is looked at, so a malformed parent= throws even for a verb that
    // would otherwise return false.
    const CId parentId = ParseId(Text(values, "parent"), "parent");
    if (verb == "spool-down") {
        const CId objectId = ObjectId(values, "DOWN");
        StreamedObject object(ClassOf(values));
        object.SetVesmarIdProperty(PROP_OBJECT_ID, objectId);
        // Each optional property is set only when its key is given; name= with no text still sets
        // an empty name.
        if (values.count("name"))
            object.SetStringProperty(PROP_NAME, Text(values, "name").c_str());
        if (values.count("rend-class"))
            object.SetInt32Property(PROP_REND_CLASS,
                                    vsm::tools::ParseInt32(Text(values, "rend-class")));
        if (values.count("owner"))
            object.SetVesmarIdProperty(PROP_OWNER_ID, ParseId(Text(values, "owner"), "owner"));
        CPersistentMemoryBuffer stream(kStreamGrowth);
        object.SaveToStore(&stream);
        // The explicit length keeps zero bytes in the stream, which a copy from a plain character
        // pointer would stop at.
        WriteDown(objectId, object.GetClassId(), parentId,
                  std::string(static_cast<const char*>(stream.GetBuffer()),
                              static_cast<size_t>(stream.GetSize())));
    } else if (verb == "spool-media") {
        const std::string name = Text(values, "file");
        CPersistentMemoryBuffer bytes(kStreamGrowth);
        bytes.Write(CSpoolObjAdaptor::kMediaMarker, 1, CSpoolObjAdaptor::kMediaMarkerLength);
        bytes << name;
        const std::string media = vsm::tools::HexDecode(Text(values, "bytes"));
        bytes.Write(media.data(), 1, static_cast<unsigned>(media.size()));
        WriteDown(ObjectId(values, "DOWN"), CLSID_MEDIA, parentId,
                  std::string(static_cast<const char*>(bytes.GetBuffer()),
                              static_cast<size_t>(bytes.GetSize())));
    } else if (verb == "spool-dele" || verb == "spool-dskm") {
        CSpoolObject record;
        record.m_objectId = ObjectId(values, verb == "spool-dele" ? "DELE" : "DSKM");
        record.m_classId = ClassOf(values);
        record.m_parentId = parentId;
        if (verb == "spool-dele") {
            record.m_type = DATA_DELETE;
        } else {
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            record.m_mediaFileName = Text(values, "file");
            // Without flags= the word "0" is parsed instead of empty text.
            record.m_flags = static_cast<uint32_t>(vsm::tools::ParseInt32(
                values.count("flags") ? Text(values, "flags") : std::string("0")));
            record.m_mediaFilePath = Text(values, "path");
            record.m_cacheFileName = Text(values, "cache");
        }
        CSpoolObjAdaptor writer(&Spool());
        // The adaptor reports failure by a nonzero result, which becomes an exception here so that
        // the script cannot go on with a broken spool.
        if (const int32_t result = writer.WriteObject(record); result != 0)
            throw std::runtime_error("the spool record cannot be written: " +
                                     std::to_string(result));
    } else if (verb == "spool-raw") {
        const std::string bytes = vsm::tools::HexDecode(Text(values, "bytes"));
        CSpoolFile& spool = Spool();
        spool.Write(bytes.data(), 1, static_cast<unsigned>(bytes.size()));
        spool.IncrementRecordCount();
    } else {
        return false;
    }
    return true;
}

// With no record written since the last call, Spool() opens a file first, so the path of a spool
// without records can be had too.
std::string StubSpool::Finish() {
    CSpoolFile& spool = Spool();
    // Keeping is asked for before the file is closed, and the name is copied before the reset
    // destroys the object that holds it.
    spool.SetKeep(true);
    spool.Close();
    const std::string path = spool.GetFilename();
    m_spool.reset();
    return path;
}
