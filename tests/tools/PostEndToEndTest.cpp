// Posting through the stand-ins: the host builds a project through handles
// and posts; the stub keeps copies of the spool pair the post names before it
// answers with 403.
#include "tests/tools/HostAndStub.h"

#include "tools/script/ScriptLine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

using vsm::test::HostAndStub;

// One spool record as the layout has it: tag, length, four ids as
// hexadecimal texts, the value, then the tag's own bytes.
struct SpoolRecord {
    std::string tag;
    std::string objectId;
    std::string classId;
    std::string parentId;
    std::string relatedId;
    uint32_t value = 0;
    std::string bytes;
    std::string raw;
};

uint32_t U32(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size())
        return 0;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string U32Bytes(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<char>(value & 0xff);
    return bytes;
}

std::string Text(const std::string& text) {
    return U32Bytes(static_cast<uint32_t>(text.size())) + text;
}

std::string U16Bytes(uint16_t value) {
    return U32Bytes(value).substr(2);
}

// A date text of a record, "MM/DD/YYYY hh:mm:ss", as an object stream packs
// it: year since 1900, month from 0 and day; hour, minute and second.
std::string PackedDate(const std::string& text) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &month, &day, &year, &hour, &minute,
                    &second) != 6)
        return "bad date " + text;
    return U32Bytes(static_cast<uint32_t>((year - 1900) << 16 | (month - 1) << 8 | day)) +
           U32Bytes(static_cast<uint32_t>(hour << 16 | minute << 8 | second));
}

std::string Property(uint16_t type, uint32_t id, const std::string& payload) {
    return U16Bytes(type) + U32Bytes(id) + U32Bytes(static_cast<uint32_t>(payload.size())) +
           payload;
}

// The stream of a project, arrangement or track the host named and nothing
// else: class id, version 1, nine properties in id order (name, id, both
// dates, the owner as the id of user 7 and the owner's name, creator product
// and version text, an empty list of custom-object references).
std::string NamedObjectStream(const std::string& classHex, const std::string& name,
                              const std::string& idHex, const std::string& created,
                              const std::string& modified) {
    constexpr uint16_t kString = 8, kDate = 9, kId = 10, kIdList = 0x11;
    return vsm::tools::HexDecode(classHex) + U16Bytes(1) + U32Bytes(9) +
           Property(kString, 12, Text(name)) + Property(kId, 13, vsm::tools::HexDecode(idHex)) +
           Property(kDate, 15, PackedDate(created)) + Property(kDate, 16, PackedDate(modified)) +
           Property(kId, 17, std::string(12, '\0') + U32Bytes(7)) +
           Property(kString, 18, Text("ann")) +
           Property(kId, 19, vsm::tools::HexDecode("5eed005100007e570000000000000001")) +
           Property(kString, 20, Text("3PA1.0\r\nSDK2.7.511.0\r\nAPI2.7.511.0")) +
           Property(kIdList, 21, U32Bytes(4) + U32Bytes(0));
}

// An id's braced text as the 32 hexadecimal digits a spool holds.
std::string Hex(const std::string& braced) {
    std::string digits;
    for (char c : braced)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    return digits;
}

// The records after the 24-byte spool header, which counts them.
std::vector<SpoolRecord> ReadSpool(const std::string& file) {
    std::vector<SpoolRecord> records;
    if (file.size() < 24 || file.substr(0, 4) != "FORM" || file.substr(8, 8) != "VXSFMETA")
        return records;
    const uint32_t count = U32(file, 20);
    size_t at = 24;
    for (uint32_t n = 0; n < count && at + 8 <= file.size(); ++n) {
        SpoolRecord record;
        record.tag = file.substr(at, 4);
        const uint32_t length = U32(file, at + 4);
        const std::string body = file.substr(at + 8, length);
        record.raw = file.substr(at, 8 + length);
        size_t q = 0;
        for (std::string* id :
             {&record.objectId, &record.classId, &record.parentId, &record.relatedId}) {
            const uint32_t size = U32(body, q);
            *id = body.substr(q + 4, size);
            q += 4 + size;
        }
        record.value = U32(body, q);
        record.bytes = body.substr(std::min(q + 4, body.size()));
        records.push_back(record);
        at += 8 + length + length % 2;
    }
    return records;
}

class PostEndToEnd : public HostAndStub {
protected:
    // Project, arrangement, track and an asset on a small WAVE file.
    void BuildProject() {
        const std::string wave = SmallWave();
        m_project = Word(HostAnswer("project p", "project p"), 2);
        Host("set p name Demo");
        Host("set p folder " + vsm::tools::PercentEncode(ProjectFolder()));
        m_arrangement = Word(HostAnswer("new arrangement a p", "new arrangement"), 3);
        Host("set a name Main");
        m_track = Word(HostAnswer("new track t a", "new track"), 3);
        Host("set t name Drums");
        m_asset = Word(HostAnswer("new asset s p", "new asset"), 3);
        Host("set s name Riff");
        Host("set s data-kind audio");
        Host("set s post-flags 1");
        Host("set s source " + vsm::tools::PercentEncode(wave));
        Mark();
    }

    std::string PostLine(int number) {
        const std::string record = StubRecord();
        const std::string prefix = "\npost " + std::to_string(number) + " ";
        const size_t at = record.find(prefix);
        if (at == std::string::npos)
            return std::string();
        return record.substr(at + 1, record.find('\n', at + 1) - at - 1);
    }

    std::string Copy(int number, const char* which) {
        return m_folder.file("stub.post" + std::to_string(number) + "." + which);
    }

    // The path of a post's record line: word 2 the change spool, 3 the media
    // spool.
    std::string PostPath(int number, size_t word) {
        return vsm::tools::PercentDecode(Word(PostLine(number), word));
    }

    // What the server answers to the ownership claim after a post: the
    // project and the track are user 7's.
    void ServerGrantsProjectAndTrack() {
        Mark();
        Stub("send 419 user=7 ids=00000002" + Hex(m_project) + Hex(m_track));
        ASSERT_TRUE(HostShows("OnOwnershipChanged")) << HostOutput();
        Mark();
    }

    std::string m_project;
    std::string m_arrangement;
    std::string m_track;
    std::string m_asset;
};

} // namespace

// The change spool holds the new objects depth first, a 'C' each, the
// rendering's 'M' after its 'C'; the media spool holds that 'M' alone. The
// records are written here from the spool layout, with the ids, dates and
// cache name the run made.
TEST_F(PostEndToEnd, ThePostedSpoolsHoldTheNewObjectsDepthFirst) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("post");
    ASSERT_TRUE(StubShows("post 1 ")) << StubRecord();
    const std::vector<SpoolRecord> change = ReadSpool(vsm::test::readFile(Copy(1, "change")));
    const std::vector<SpoolRecord> media = ReadSpool(vsm::test::readFile(Copy(1, "media")));
    ASSERT_EQ(change.size(), 6u);
    const std::string rendering = change[2].objectId;
    const std::string vendor = "5eed005100007e570000000000000001";
    const std::string none(32, '0');
    struct Expected {
        const char* tag;
        std::string objectId;
        const char* classId;
        std::string parentId;
        const char* name;
    };
    const Expected expected[] = {
        {"CREA", Hex(m_project), "5afab4c0ad8111d28fdf00104bd0f194", none, "Demo"},
        {"CREA", Hex(m_asset), "5afab4c2ad8111d28fdf00104bd0f194", Hex(m_project), "Riff"},
        {"CREA", rendering, "5afab4c3ad8111d28fdf00104bd0f194", Hex(m_asset), ""},
        {"DSKM", change[3].objectId, "6ce3ec70c2a311d292f30020af3a4de4", rendering, nullptr},
        {"CREA", Hex(m_arrangement), "5afab4c5ad8111d28fdf00104bd0f194", Hex(m_project), "Main"},
        {"CREA", Hex(m_track), "5afab4c6ad8111d28fdf00104bd0f194", Hex(m_arrangement), "Drums"},
    };
    for (size_t i = 0; i < change.size(); ++i) {
        const SpoolRecord& record = change[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(record.tag, expected[i].tag);
        EXPECT_EQ(record.objectId, expected[i].objectId);
        EXPECT_EQ(record.classId, expected[i].classId);
        EXPECT_EQ(record.parentId, expected[i].parentId);
        EXPECT_EQ(record.relatedId, none);
        if (record.tag != "CREA")
            continue;
        EXPECT_EQ(record.value, 0u);
        // Name, empty comment, creation and modification date, the creator
        // product, no data type, then the object stream of the record's class.
        const std::string body =
            Text(expected[i].name) + Text("") +
            record.bytes.substr(Text(expected[i].name).size() + 4, 2 * (4 + 19)) + Text(vendor) +
            Text(none);
        ASSERT_GE(record.bytes.size(), body.size() + 4 + 16);
        EXPECT_EQ(record.bytes.substr(0, body.size()), body);
        const uint32_t stream = U32(record.bytes, body.size());
        EXPECT_EQ(body.size() + 4 + stream, record.bytes.size());
        const std::string streamBytes = record.bytes.substr(body.size() + 4);
        EXPECT_EQ(vsm::tools::HexEncode(streamBytes.substr(0, 16)), expected[i].classId);
        // The plain kinds carry only what every object has.
        const std::string created = body.substr(Text(expected[i].name).size() + 8, 19);
        const std::string modified = body.substr(Text(expected[i].name).size() + 8 + 23, 19);
        if (i == 0 || i == 4 || i == 5) {
            EXPECT_EQ(vsm::tools::HexEncode(streamBytes),
                      vsm::tools::HexEncode(NamedObjectStream(expected[i].classId, expected[i].name,
                                                              record.objectId, created, modified)));
        }
    }
    // The media record: the source file's name (never the folders it lies
    // in) and path, not flagged, the cache name made of user, number and
    // file name.
    const std::string wave = m_folder.file("riff.wav");
    const SpoolRecord& file = change[3];
    EXPECT_EQ(file.value, 1u) << "the source class";
    const size_t cacheAt = Text("riff.wav").size() + 4 + Text(wave).size();
    const std::string cacheName =
        file.bytes.size() > cacheAt + 4 ? file.bytes.substr(cacheAt + 4) : std::string();
    EXPECT_TRUE(cacheName.rfind("ann-", 0) == 0 && cacheName.size() > 12 &&
                cacheName.substr(cacheName.size() - 9) == "-riff.wav")
        << cacheName;
    EXPECT_EQ(file.bytes, Text("riff.wav") + U32Bytes(0) + Text(wave) + Text(cacheName));
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0].raw, file.raw);
    // Nothing was answered: both files wait for the post-complete.
    EXPECT_TRUE(std::filesystem::exists(PostPath(1, 2)));
    EXPECT_TRUE(std::filesystem::exists(PostPath(1, 3)));
}

// Success settles the objects: the posted ids are handed to the studio in
// record order, the project is the studio's, the files go.
TEST_F(PostEndToEnd, ASuccessfulPostSettlesTheObjects) {
    LogOnAndEnterStudio();
    BuildProject();
    Stub("answer-post result=0");
    Host("post");
    ASSERT_TRUE(HostShows("OnPostComplete")) << HostOutput() << StubRecord();
    Host("get p posted");
    Host("get t posted");
    Host("state");
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "done post",
                               "OnPostComplete 0x00000000",
                               "value p posted 1",
                               "value t posted 1",
                               "state logged-on=1 in-studio=1 posting=0 studio-project=" +
                                   m_project + " local-project=" + m_project + " session=12",
                           }));
    // 110: four ids, the user, then the ids in record order.
    const std::string ids = Hex(m_project) + Hex(m_asset) + Hex(m_arrangement) + Hex(m_track);
    EXPECT_NE(StubRecord().find("recv 1 110 6e0000001c0000000100000001000000440000000000000007"
                                "000000 00000004" +
                                ids + "\n"),
              std::string::npos)
        << StubRecord();
    EXPECT_FALSE(std::filesystem::exists(PostPath(1, 2)));
    EXPECT_FALSE(std::filesystem::exists(PostPath(1, 3)));
}

struct FailedPost {
    const char* name;
    const char* result;
    const char* text;
};

void PrintTo(const FailedPost& post, std::ostream* out) {
    *out << post.name;
}

class FailedPostEndToEnd : public PostEndToEnd, public ::testing::WithParamInterface<FailedPost> {};

// A failed or cancelled post leaves the objects new: the next post writes
// them again; no file is left.
TEST_P(FailedPostEndToEnd, LeavesTheObjectsNewAndNoFile) {
    LogOnAndEnterStudio();
    BuildProject();
    Stub(std::string("answer-post result=") + GetParam().result +
         " text=" + vsm::tools::PercentEncode(GetParam().text));
    Host("post");
    ASSERT_TRUE(HostShows("OnPostComplete")) << HostOutput() << StubRecord();
    Host("last-error");
    Host("get p posted");
    EXPECT_EQ(HostLines(), (std::vector<std::string>{
                               "done post",
                               std::string("OnPostComplete ") + GetParam().result,
                               "last-error " + vsm::tools::PercentEncode(GetParam().text),
                               "value p posted 0",
                           }));
    EXPECT_FALSE(std::filesystem::exists(PostPath(1, 2)));
    EXPECT_FALSE(std::filesystem::exists(PostPath(1, 3)));
    EXPECT_EQ(StubRecord().find("recv 1 110 "), std::string::npos);
    Mark();
    Host("post");
    ASSERT_TRUE(HostShows("OnPostComplete")) << HostOutput();
    const std::vector<SpoolRecord> again = ReadSpool(vsm::test::readFile(Copy(2, "change")));
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(again[0].tag, "CREA");
    EXPECT_EQ(again[5].tag, "CREA");
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailedPostEndToEnd,
    ::testing::Values(FailedPost{"Failed", "0x84140103", "Generic post failure"},
                      FailedPost{"Cancelled", "0x00040103", "Cancelled"}),
    [](const ::testing::TestParamInfo<FailedPost>& info) { return info.param.name; });

// An answer naming another pair opens and deletes nothing and is not the
// post's: the host hears only the post's own answer, which takes its files.
TEST_F(PostEndToEnd, AnAnswerNamingOtherFilesTouchesNone) {
    LogOnAndEnterStudio();
    BuildProject();
    Mark();
    Host("post");
    ASSERT_TRUE(StubShows("post 1 ")) << StubRecord();
    const std::string other = m_folder.file("other.vsm");
    vsm::test::writeFile(other, "not a spool");
    Stub("send 403 result=0 change=" + vsm::tools::PercentEncode(other) +
         " media=" + vsm::tools::PercentEncode(other));
    Stub("answer-post result=0");
    ASSERT_TRUE(HostShows("OnPostComplete")) << HostOutput();
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(PostPath(1, 2)));
    int answers = 0;
    for (const std::string& line : HostLines())
        answers += line.find("OnPostComplete") != std::string::npos;
    EXPECT_EQ(answers, 1) << HostOutput();
}

// The host's other requests reach the control application as their blocks,
// in the order made.
TEST_F(PostEndToEnd, TheHostsRequestsReachTheControlApplication) {
    LogOnAndEnterStudio();
    BuildProject();
    Stub("answer-post result=0");
    Host("post");
    ASSERT_TRUE(HostShows("OnPostComplete")) << HostOutput();
    const size_t start = StubRecord().size();
    for (const char* line :
         {"pause on", "pause off", "cancel-post", "reload", "disable-post-receive"})
        Host(line);
    ASSERT_TRUE(StubShows("recv 1 113 ")) << StubRecord();
    std::vector<std::string> received;
    std::istringstream in(StubRecord().substr(start));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("recv ", 0) == 0)
            received.push_back(line);
    // Reloading and leaving first cancel what runs (102 and 203).
    EXPECT_EQ(received, (std::vector<std::string>{
                            "recv 1 105 6900000014000000010000000000000001000000 -",
                            "recv 1 105 6900000014000000010000000000000000000000 -",
                            "recv 1 106 6a000000100000000100000000000000 -",
                            "recv 1 102 66000000100000000100000000000000 -",
                            "recv 2 203 cb000000100000000200000000000000 -",
                            "recv 1 104 68000000100000000100000000000000 -",
                            "recv 1 102 66000000100000000100000000000000 -",
                            "recv 2 203 cb000000100000000200000000000000 -",
                            "recv 1 113 71000000100000000100000000000000 -",
                        }))
        << HostOutput();
}

// A second post while the first still uploads is refused, and loses nothing:
// the first pair stays for the control application, and once it is in, the
// next post carries what changed meanwhile.
TEST_F(PostEndToEnd, ASecondPostWhileTheFirstRunsIsRefusedAndNothingIsLost) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("post");
    ASSERT_TRUE(StubShows("post 1 ")) << StubRecord();
    Host("set t name Drums%202");
    Host("post");
    EXPECT_TRUE(HostLinesHold("throw CVsmNonFatalException 0x88040102")) << HostOutput();
    EXPECT_TRUE(std::filesystem::exists(PostPath(1, 2)));
    EXPECT_TRUE(std::filesystem::exists(PostPath(1, 3)));
    Stub("answer-post result=0");
    ASSERT_TRUE(HostShows("OnPostComplete 0x00000000")) << HostOutput();
    // The second post stays unanswered: an answer the stub sent on its own
    // could still be waiting for the host's loop when the host deletes the
    // services, and the stub would never take their WM_CLOSE.
    Stub("answer-post off");
    EXPECT_EQ(ReadSpool(vsm::test::readFile(Copy(1, "change"))).size(), 6u)
        << "the first post went whole";
    ServerGrantsProjectAndTrack();
    Host("post");
    ASSERT_TRUE(StubShows("post 2 ")) << StubRecord();
    const std::vector<SpoolRecord> second = ReadSpool(vsm::test::readFile(Copy(2, "change")));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tag, "UPDA");
    EXPECT_EQ(second[0].objectId, Hex(m_track));
}

// A track removed while its creation is posted: the post's success settles it
// and the next post carries its deletion.
TEST_F(PostEndToEnd, ARemovalDuringAPostGoesWithTheNextPost) {
    LogOnAndEnterStudio();
    BuildProject();
    Host("post");
    ASSERT_TRUE(StubShows("post 1 ")) << StubRecord();
    Host("remove t");
    Stub("answer-post result=0");
    ASSERT_TRUE(HostShows("OnPostComplete 0x00000000")) << HostOutput();
    Stub("answer-post off");
    ServerGrantsProjectAndTrack();
    Host("post");
    ASSERT_TRUE(StubShows("post 2 ")) << StubRecord();
    const std::vector<SpoolRecord> second = ReadSpool(vsm::test::readFile(Copy(2, "change")));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].tag, "DELE");
    EXPECT_EQ(second[0].objectId, Hex(m_track));
}
