// The plug-in module loaded and driven through its exports, as the rendering
// host does.
#include "codec/AudioFileFormat.h"
#include "codec/RenderPlugIn.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorCodes.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

using namespace vsm::test::audio;

namespace {

// Loads the codec module once for the suite and calls it only through a table of twelve entry
// points, so each test sees the return codes, status words, blocks and files that a host would
// see. A test usually writes a source into its own temporary folder, has the module's selection
// entry fill a task record or fills it by hand, runs the record in one direction and then examines
// the result and the folder. The module handle, the entry table and the list of progress reports
// are shared between tests, while the folder is new for each one. Order matters within a task:
// parameters, input format and control word must be in the record before it runs.
const CId kPlugInId(0x29A, 0x29A, 0x29A, 0x29A);

// The callback receives a percentage and no context pointer, so its reports gather at file scope.
// Clear the list before each task, or the reports of the one before are judged with it.
std::vector<int> g_progress;
void RecordProgress(int percent) {
    g_progress.push_back(percent);
}

// The names in a folder, to see that a task left nothing behind.
std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set, the same as an empty folder. The set also
    // removes the influence of directory order, so two listings compare equal whenever the names
    // match.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.insert(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

class PlugInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves the module's symbols during this call, so an unresolved one fails here
        // with a message from dlerror instead of at some later call.
        s_module = dlopen(QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_module, nullptr) << dlerror();
        void* table[12];
        for (int i = 0; i < 12; ++i) {
            table[i] = dlsym(s_module, kRndrPlugInExportNames[i]);
            ASSERT_NE(table[i], nullptr) << kRndrPlugInExportNames[i];
        }
        // dlsym gives object pointers while the members are called as functions, so the bytes are
        // copied instead of casting each entry. This holds only while the structure is exactly
        // twelve pointers in the order of kRndrPlugInExportNames: a member added or moved in one
        // place alone would send calls to the wrong export.
        std::memcpy(&s_entry, table, sizeof s_entry);
    }

    std::string Write(const char* name, const Bytes& bytes) {
        vsm::test::writeFile(folder.file(name), bytes);
        return folder.file(name);
    }

    // Another user's file, in a group and writable by it, for a task to
    // replace: empty when it could not be made so.
    static constexpr uid_t kOwner = 4242;
    static constexpr gid_t kGroup = 4343;
    std::string SharedDestination() {
        const std::string destination = Write("shared", "the file that was here before");
        // Giving a file to another user needs root, so under other users this step fails and the
        // caller receives the empty path it asserts against.
        if (chown(destination.c_str(), kOwner, kGroup) != 0 ||
            chmod(destination.c_str(), 0660) != 0)
            return {};
        return destination;
    }
    // The task's output at the shared destination: the owner given, the shared
    // group and bits, and the restored sound.
    static void ExpectSharedOutput(const std::string& destination, uid_t owner) {
        struct stat info {};
        ASSERT_EQ(stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, owner);
        EXPECT_EQ(info.st_gid, kGroup);
        // The mask drops the file type but keeps the set-id and sticky bits along with the
        // permissions, so an output that gained one of those would fail as well.
        EXPECT_EQ(info.st_mode & 07777, 0660u);
        // The earlier content begins with "the ", so these four bytes are enough to show that the
        // file was really replaced.
        EXPECT_EQ(vsm::test::readFile(destination).substr(0, 4), "RIFF");
    }

    int32_t Select(const std::string& path, RendClassType renderClass, RenderParameters** params,
                   CVsmAudioFormat** format) {
        // The format comes back through the pointer inside the request, while the parameters come
        // back through the separate argument. On success the caller owns both blocks and has to
        // delete them or put them into a Task.
        StRndrSelectRequest request{kPlugInId, format, DataLocator(), 1, renderClass};
        request.source.path.SetPath(path.c_str());
        return s_entry.selectRenderParameters(params, request);
    }

    // A task record over owned locators; the blocks are freed at the end.
    struct Task {
        Task(const std::string& in, const std::string& out) {
            source.path.SetPath(in.c_str());
            destination.path.SetPath(out.c_str());
            // The record points at this object's own locators, so a Task has to stay where it was
            // built: a copy would still refer to the original's locators and would free the same
            // blocks a second time. That is why helpers take it by reference.
            record = {nullptr, nullptr, nullptr, &source, &destination, nullptr, nullptr};
        }
        // This covers the blocks the test put into the record as well as the output format a
        // finished task left there, so a test must not delete any of them itself.
        ~Task() {
            DeleteRenderParameters(record.params);
            CVsmMediaFormat::Delete(record.inputFormat);
            CVsmMediaFormat::Delete(record.outputFormat);
        }
        // Both directions hand over the same record and the addresses of the two words below, so
        // control has to be set before the call and status is read after it.
        int32_t Compress() { return s_entry.doPreProcessing(&record, &control, &status); }
        int32_t Decompress() { return s_entry.doRendering(&record, &control, &status); }

        DataLocator source, destination;
        StRndrTaskRecord record;
        int32_t control = 0;
        int32_t status = 0;
    };

    // Parameters and format as SelectRenderParameters gives them.
    void Prepare(Task& task, const std::string& path) {
        CVsmAudioFormat* format = nullptr;
        // A failed assertion returns from this helper alone, not from the test that called it. The
        // input format then stays null and the test carries on to its own checks.
        ASSERT_EQ(Select(path, ASSET_STANDARD_REND_CLASS, &task.record.params, &format), 0);
        task.record.inputFormat = format;
    }

    static RenderParameters* MakeParams(int32_t fileType) {
        RenderParameters* params = NewRenderParameters(72);
        params->kind = kPlugInId;
        params->value = 1;
        // The file type sits in the last of the first four parameter bytes, where
        // SelectDescribesTheSource finds 1 for a WAVE source and 2 for an AIFF one. Only the low
        // byte is stored, so a type must fit in 0 to 255.
        params->GetParameters()[3] = static_cast<uint8_t>(fileType);
        return params;
    }

    static CVsmMediaFormat* MakeAudioFormat(uint16_t channels, uint16_t bits) {
        CVsmAudioFormat* format = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
        // The channel and bit counts are big-endian in the format, unlike the rate. Two channels
        // swap to 0x0200, whose little-endian bytes are 00 02, the order a selected format shows
        // at offset 68; 16 bits become 00 10 in the same way.
        format->SetChannels(__builtin_bswap16(channels));
        format->SetBitsPerSample(__builtin_bswap16(bits));
        return format;
    }

    static std::vector<uint8_t> Image(const CVsmMediaFormat* format) {
        // Comparing written images covers the whole block at once, including fields that have no
        // accessor call in these tests.
        std::vector<uint8_t> image(format->GetLength());
        EXPECT_TRUE(format->WriteImage(image.data(), image.size()));
        return image;
    }

    // Compresses a stereo 16-bit WAVE file into "packed.wav" through the
    // exports and returns the compressed bytes.
    Bytes Packed(const Bytes& source) {
        // Both plain.wav and packed.wav stay in the folder afterwards.
        // AFailedTaskLeavesTheDestinationAsItWas relies on these names when it swaps in damaged
        // sources.
        const std::string in = Write("plain.wav", source);
        Task task(in, folder.file("packed.wav"));
        Prepare(task, in);
        EXPECT_EQ(task.Compress(), 0);
        EXPECT_EQ(task.status, RNDR_STATUS_DONE);
        return vsm::test::readFile(folder.file("packed.wav"));
    }

    vsm::test::TempFolder folder;
    static void* s_module;
    static StRndrPlugInEntryPoints s_entry;
};

void* PlugInTest::s_module = nullptr;
StRndrPlugInEntryPoints PlugInTest::s_entry{};

// 4000 frames of two 16-bit samples make 16000 bytes of sound, well above the 4096-byte file limit
// that one of the failure cases sets for the restored output.
const Bytes kStereoWave = Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(4000, 2, 16)}});

TEST_F(PlugInTest, DeclaresItsIdentity) {
    int32_t count = 0;
    EXPECT_EQ(s_entry.getNumberOfSupportedDataKinds(&count), 0);
    EXPECT_EQ(count, 1);
    CVesmarId kinds[3] = {CVesmarId(0, 0, 0, 0), CVesmarId(0, 0, 0, 0), CVesmarId(0, 0, 0, 0)};
    // The count goes in as the room available and comes back as the number filled in. Offering
    // three places for one kind shows that the export writes the count instead of leaving it as it
    // was; the class list below does the same with two.
    RndrDataKindList kindList{3, kinds};
    EXPECT_EQ(s_entry.getSupportedDataKinds(&kindList), 0);
    EXPECT_EQ(kindList.count, 1);
    EXPECT_TRUE(kinds[0] == DATAKIND_VESMAR_AUDIO);

    EXPECT_EQ(s_entry.getNumberOfSupportedRendClasses(&count), 0);
    EXPECT_EQ(count, 1);
    int32_t classes[2] = {};
    RndrRendClassList classList{2, classes};
    EXPECT_EQ(s_entry.getSupportedRendClasses(&classList), 0);
    EXPECT_EQ(classList.count, 1);
    EXPECT_EQ(classes[0], 2);

    CId id(0, 0, 0, 0);
    EXPECT_EQ(s_entry.getPlugInId(&id), 0);
    EXPECT_TRUE(id == kPlugInId);
    PlugInDescriptor descriptor;
    EXPECT_EQ(s_entry.getDescriptor(&descriptor), 0);
    EXPECT_TRUE(descriptor.id == CVesmarId(0x29A, 0x29A, 0x29A, 0x29A));
    EXPECT_EQ(descriptor.name, "QuibCodec");
    EXPECT_EQ(descriptor.description, "Lossless compression for audio");
    EXPECT_EQ(descriptor.version, "v1.0");

    // No Qt application in this process: nothing is shown, the result is 0.
    EXPECT_EQ(s_entry.setDefaultRenderParameters(2, nullptr), 0);
}

TEST_F(PlugInTest, SelectRefusesWhatItCannotCode) {
    struct Case {
        const char* name;
        Bytes file;
        RendClassType renderClass;
        int32_t code;
    };
    const Bytes pcm = Pcm(64, 2, 16);
    // Each source has one thing wrong with it. The 256 sound bytes are still 32 whole frames at
    // 32-bit stereo and 64 at 32-bit mono, so those refusals concern the sample type and not the
    // length. Cutting two bytes leaves 254, which is 63 frames of four bytes and half of another.
    const Case cases[] = {
        {"class 4", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", pcm}}), 4,
         VSM_E_RENDERING_TYPE_UNSUPPORTED},
        {"32-bit samples", Riff({{"fmt ", WaveFmt(1, 2, 44100, 32)}, {"data", pcm}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"float samples", Riff({{"fmt ", WaveFmt(3, 1, 44100, 32)}, {"data", pcm}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"no data chunk", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"sound data not a whole number of frames",
         Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", pcm.substr(0, pcm.size() - 2)}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"AIFF-C", Form({{"COMM", AiffComm(1, 1, 16, 8000)}}, "AIFC"), 2, VSM_E_INCOMPATIBLE_MEDIA},
        {"text", "just some text, not audio", 2, VSM_E_INCOMPATIBLE_MEDIA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointers start as a non-null marker that is not dereferenced, so the checks below
        // prove that a refused selection sets both to null. Starting from null would hide an
        // export that leaves them untouched.
        RenderParameters* params = reinterpret_cast<RenderParameters*>(1);
        CVsmAudioFormat* format = reinterpret_cast<CVsmAudioFormat*>(1);
        EXPECT_EQ(Select(Write("in", c.file), c.renderClass, &params, &format), c.code);
        EXPECT_EQ(params, nullptr);
        EXPECT_EQ(format, nullptr);
    }
    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    // A path with no file behind it gives the same code as a file that is not audio, so a host
    // cannot tell the two apart by this result.
    EXPECT_EQ(Select(folder.file("missing.wav"), 2, &params, &format), VSM_E_INCOMPATIBLE_MEDIA);
}

TEST_F(PlugInTest, SelectDescribesTheSource) {
    const std::string path =
        Write("in.wav", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(64, 2, 16)}}));
    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    ASSERT_EQ(Select(path, 2, &params, &format), 0);
    ASSERT_NE(params, nullptr);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(params->length, 72u);
    EXPECT_EQ(params->value, 1);
    EXPECT_TRUE(CId(params->kind) == kPlugInId);
    EXPECT_EQ(std::vector<uint8_t>(params->GetParameters(), params->GetParameters() + 4),
              (std::vector<uint8_t>{0, 0, 0, 1}));

    const auto image = Image(format);
    ASSERT_EQ(image.size(), 92u);
    EXPECT_TRUE(format->GetDataKind() == DATAKIND_VESMAR_AUDIO);
    // From here the image is checked at fixed offsets because its fields differ in byte order: the
    // channels are big-endian, while the rate that follows, 44100 or 0xAC44, is stored as 44 AC.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 68, image.begin() + 72),
              (std::vector<uint8_t>{0, 2, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 72, image.begin() + 76),
              (std::vector<uint8_t>{0x44, 0xAC, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 76, image.begin() + 80),
              (std::vector<uint8_t>{0, 16, 0, 0}));
    // Two channels of two bytes at 44100 frames a second make 176400, or 0x2B110, stored low byte
    // first. The last field holds the 4 bytes of one frame.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 84, image.begin() + 88),
              (std::vector<uint8_t>{0x10, 0xB1, 0x02, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 88, image.begin() + 92),
              (std::vector<uint8_t>{4, 0, 0, 0}));
    DeleteRenderParameters(params);
    CVsmMediaFormat* media = format;
    CVsmMediaFormat::Delete(media);

    // Ten mono frames of 24 bits take 30 bytes, after the 8 bytes of offset and block size that
    // open an SSND chunk. For this AIFF source the format carries the rate but leaves the bytes
    // per second at zero.
    ASSERT_EQ(Select(Write("in.aif", Form({{"COMM", AiffComm(1, 10, 24, 96000)},
                                           {"SSND", Bytes(8 + 30, '\0')}})),
                     2, &params, &format),
              0);
    EXPECT_EQ(params->GetParameters()[3], 2);
    EXPECT_EQ(format->GetSampleRate(), 96000u);
    EXPECT_EQ(format->GetBytesPerSecond(), 0u);
    DeleteRenderParameters(params);
    media = format;
    CVsmMediaFormat::Delete(media);
}

TEST_F(PlugInTest, CompressAndDecompressThroughTheExports) {
    const Bytes list = "INFOISFT\x04\0\0\0test";
    // The two sources cover both containers and sample orders, 16-bit little-endian and 24-bit
    // big-endian, with further chunks around the sound. The three-byte ANNO text has an odd
    // length, for which the container rules ask a pad byte, and the final byte-for-byte comparison
    // covers that too.
    const Bytes sources[] = {
        Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)},
              {"LIST", list},
              {"data", Pcm(20000, 2, 16)},
              {"LIST", list}}),
        Form({{"COMM", AiffComm(2, 3001, 24, 96000)},
              {"SSND", Be32(16) + Be32(0) + Pcm(3001, 2, 24, true)},
              {"ANNO", "abc"}}),
    };
    for (const Bytes& source : sources) {
        const std::string in = Write("source", source);
        Task compress(in, folder.file("packed"));
        Prepare(compress, in);
        g_progress.clear();
        s_entry.setUpdateProgressCompressCallback(RecordProgress);
        ASSERT_EQ(compress.Compress(), 0);
        EXPECT_EQ(compress.status, RNDR_STATUS_DONE);
        // Compression may report nothing at all and still pass, but a report of 100 fails.
        // Decompression is held to more: at least one report, the last of them 100.
        for (int percent : g_progress)
            EXPECT_TRUE(percent >= 0 && percent < 100) << percent;
        ASSERT_NE(compress.record.outputFormat, nullptr);
        // The output format describes the sound and not its packing, so compression hands on the
        // input format unchanged, and a decompress task can take it as its input.
        EXPECT_EQ(Image(compress.record.outputFormat), Image(compress.record.inputFormat));
        EXPECT_LT(vsm::test::readFile(folder.file("packed")).size(), source.size());

        Task decompress(folder.file("packed"), folder.file("restored"));
        // These are copies because each Task frees its own blocks; sharing the pointers would free
        // them twice when both go out of scope.
        decompress.record.params = CopyRenderParameters(compress.record.params);
        decompress.record.inputFormat = CVsmMediaFormat::Copy(compress.record.outputFormat);
        g_progress.clear();
        s_entry.setUpdateProgressDecompressCallback(RecordProgress);
        ASSERT_EQ(decompress.Decompress(), 0);
        EXPECT_EQ(decompress.status, RNDR_STATUS_DONE);
        ASSERT_FALSE(g_progress.empty());
        EXPECT_EQ(g_progress.back(), 100);
        EXPECT_TRUE(vsm::test::readFile(folder.file("restored")) == source);
        ASSERT_NE(decompress.record.outputFormat, nullptr);
        EXPECT_EQ(Image(decompress.record.outputFormat), Image(decompress.record.inputFormat));
    }
    // The callbacks are kept in the module, which stays loaded for the whole suite, so without
    // this later tests would go on adding to the list.
    s_entry.setUpdateProgressCompressCallback(nullptr);
    s_entry.setUpdateProgressDecompressCallback(nullptr);
}

TEST_F(PlugInTest, TaskRefusalsAndStatusWords) {
    const std::string wave = Write("in.wav", kStereoWave);
    const std::string wide =
        Write("wide.wav", Riff({{"fmt ", WaveFmt(1, 1, 44100, 32)}, {"data", Bytes(400, '\1')}}));
    const std::string floats =
        Write("float.wav", Riff({{"fmt ", WaveFmt(3, 1, 44100, 32)}, {"data", Bytes(400, '\1')}}));
    const std::string noData = Write("nodata.wav", Riff({{"fmt ", WaveFmt(1, 1, 44100, 16)}}));
    enum Direction { kCompress, kDecompress };
    // The input format: as SelectRenderParameters gives it for the source, one
    // of these channels and bits, or a format of another data kind.
    enum Input { kSelected, kGiven, kNotAudio };
    struct Case {
        const char* name;
        Direction direction;
        std::string source, destination;
        int32_t fileType; // in the parameter block, unless selected
        Input input;
        // Read only for kGiven; a selected format takes both from the source file, and one of
        // another kind has neither.
        uint16_t channels, bits;
        int32_t control;
        int32_t code, status;
    };
    const std::string out = folder.file("out");
    // A cancelled task returns VSM_OK just as a finished one does, so the status word alone
    // separates them. The control word 3 is there to show that not every non-zero value cancels.
    const Case cases[] = {
        {"32-bit source", kCompress, wide, out, AUDIO_FILE_WAVE, kGiven, 1, 32, 0,
         VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"float source", kCompress, floats, out, AUDIO_FILE_WAVE, kGiven, 1, 32, 0,
         VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"source without a data chunk", kCompress, noData, out, AUDIO_FILE_WAVE, kGiven, 1, 16, 0,
         VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"source missing", kCompress, folder.file("missing.wav"), out, AUDIO_FILE_WAVE, kGiven, 1,
         16, 0, VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"compress: input not audio", kCompress, wave, out, AUDIO_FILE_WAVE, kNotAudio, 0, 0, 0,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE, RNDR_STATUS_FAILED},
        {"decompress: input not audio", kDecompress, wave, out, AUDIO_FILE_WAVE, kNotAudio, 0, 0, 0,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE, RNDR_STATUS_FAILED},
        {"decompress an SDII block", kDecompress, wave, out, AUDIO_FILE_SDII, kGiven, 2, 16, 0,
         VSM_E_MAC_ONLY_FILE, RNDR_STATUS_FAILED},
        {"compress an SDII block", kCompress, wave, out, AUDIO_FILE_SDII, kGiven, 2, 16, 0,
         VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"decompressing an uncompressed file", kDecompress, wave, out, AUDIO_FILE_WAVE, kGiven, 2,
         16, 0, VSM_E_PLUGIN_UNEXPECTED_FORMAT, RNDR_STATUS_FAILED},
        {"destination folder missing", kCompress, wave, folder.file("no/such/folder/out"), 0,
         kSelected, 0, 0, 0, VSM_E_PLUGIN_OPEN_OUTPUT, RNDR_STATUS_FAILED},
        {"destination is a folder", kCompress, wave, folder.path(), 0, kSelected, 0, 0, 0,
         VSM_E_PLUGIN_OPEN_OUTPUT, RNDR_STATUS_FAILED},
        {"destination is a device", kCompress, wave, "/dev/null", 0, kSelected, 0, 0, 0,
         VSM_E_PLUGIN_OPEN_OUTPUT, RNDR_STATUS_FAILED},
        {"cancelled by the control word", kCompress, wave, out, 0, kSelected, 0, 0,
         RNDR_CONTROL_CANCELLED, VSM_OK, RNDR_STATUS_CANCELLED},
        {"state word 3 does not stop it", kCompress, wave, out, 0, kSelected, 0, 0, 3, VSM_OK,
         RNDR_STATUS_DONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task task(c.source, c.destination);
        if (c.input == kSelected) {
            Prepare(task, c.source);
        } else {
            // The record is filled by hand here because selection itself refuses wide, float and
            // data-less sources. Going through Prepare would leave nothing to run, and the task's
            // own checks would not be reached.
            task.record.params = MakeParams(c.fileType);
            task.record.inputFormat =
                c.input == kGiven ? MakeAudioFormat(c.channels, c.bits) : CVsmMediaFormat::New(92);
        }
        task.control = c.control;
        EXPECT_EQ(c.direction == kCompress ? task.Compress() : task.Decompress(), c.code);
        EXPECT_EQ(task.status, c.status);
        EXPECT_EQ(task.record.outputFormat != nullptr, c.status == RNDR_STATUS_DONE);
        // The name is present only after a finished task, which also proves that failed and
        // cancelled ones create no output. The unlink that follows keeps one case's output from
        // being counted in the next.
        EXPECT_EQ(Names(folder.path()).count("out"), c.status == RNDR_STATUS_DONE ? 1u : 0u);
        ::unlink(out.c_str());
    }
}

// Whatever was at the destination stays as it was, byte for byte, unless the
// task ends with status 1, and no temporary file is left beside it.
TEST_F(PlugInTest, AFailedTaskLeavesTheDestinationAsItWas) {
    const Bytes packed = Packed(kStereoWave);
    const std::string plain = folder.file("plain.wav");
    const std::string compressed = folder.file("packed.wav");
    Bytes flipped = packed;
    // One bit changes in the middle of the file, so the length and the header stay as they were
    // and only the coded content is damaged.
    flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x10);
    Bytes threeChannels = packed;
    // Offset 22 is the channel count: 12 bytes of RIFF header, 8 of chunk header and 2 of format
    // tag come before it. The case gives 3 channels in the input format too, so the refusal does
    // not come from the header and the format disagreeing.
    threeChannels.replace(12 + 8 + 2, 2, Le16(3));

    enum Direction { kCompress, kDecompress };
    struct Case {
        const char* name;
        Direction direction;
        Bytes source; // empty: no source file at all
        uint16_t channels;
        int32_t control;
        rlim_t fileSizeLimit; // RLIM_INFINITY: none
        int32_t code, status;
    };
    const Case cases[] = {
        {"cut stream", kDecompress, packed.substr(0, packed.size() - 300), 2, 0, RLIM_INFINITY,
         VSM_E_PLUGIN_UNEXPECTED_FORMAT, RNDR_STATUS_FAILED},
        {"flipped stream", kDecompress, flipped, 2, 0, RLIM_INFINITY,
         VSM_E_PLUGIN_UNEXPECTED_FORMAT, RNDR_STATUS_FAILED},
        {"wrong header", kDecompress, threeChannels, 3, 0, RLIM_INFINITY,
         VSM_E_PLUGIN_UNEXPECTED_FORMAT, RNDR_STATUS_FAILED},
        {"unreadable source", kCompress, "", 2, 0, RLIM_INFINITY, VSM_E_PLUGIN_INVALID_FILE,
         RNDR_STATUS_FAILED},
        {"source cut inside its sound data", kCompress,
         kStereoWave.substr(0, kStereoWave.size() - 999), 2, 0, RLIM_INFINITY,
         VSM_E_PLUGIN_INVALID_FILE, RNDR_STATUS_FAILED},
        {"compress cancelled", kCompress, kStereoWave, 2, RNDR_CONTROL_CANCELLED, RLIM_INFINITY,
         VSM_OK, RNDR_STATUS_CANCELLED},
        {"decompress cancelled", kDecompress, packed, 2, RNDR_CONTROL_CANCELLED, RLIM_INFINITY,
         VSM_OK, RNDR_STATUS_CANCELLED},
        {"output cannot be written", kDecompress, packed, 2, 0, 4096, VSM_E_PLUGIN_WRITE_OUTPUT,
         RNDR_STATUS_FAILED},
    };
    const Bytes previous = "the file that was here before";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = c.direction == kCompress ? plain : compressed;
        ::unlink(source.c_str());
        // An empty source means no file: the unlink above has already removed what an earlier case
        // left under this name, and nothing is written in its place.
        if (!c.source.empty())
            Write(c.direction == kCompress ? "plain.wav" : "packed.wav", c.source);
        const std::string destination = Write("existing", previous);
        // Taken once the source and the old destination exist and before the task starts, so any
        // difference afterwards is the task's doing.
        const std::set<std::string> before = Names(folder.path());

        Task task(source, destination);
        task.record.params = MakeParams(AUDIO_FILE_WAVE);
        task.record.inputFormat = MakeAudioFormat(c.channels, 16);
        task.control = c.control;
        // Writes past the limit fail with EFBIG rather than ending the process.
        const sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit oldLimit{};
        getrlimit(RLIMIT_FSIZE, &oldLimit);
        rlimit limit = oldLimit;
        // Only the soft limit moves, because an ordinary process may raise it again up to the hard
        // one but could not undo a lowered hard limit. With RLIM_INFINITY the minimum is the hard
        // limit itself, so those cases run with as much room as the process may have.
        limit.rlim_cur = std::min(c.fileSizeLimit, oldLimit.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
        const int32_t code = c.direction == kCompress ? task.Compress() : task.Decompress();
        // The limit belongs to the whole process, so it is put back before the checks below and
        // before the next case writes its files. The signal's handling comes back after it, when
        // no write can meet the small limit any more.
        setrlimit(RLIMIT_FSIZE, &oldLimit);
        signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(code, c.code);
        EXPECT_EQ(task.status, c.status);
        EXPECT_TRUE(vsm::test::readFile(destination) == previous);
        EXPECT_EQ(Names(folder.path()), before);
    }
}

TEST_F(PlugInTest, ASymbolicLinkAtTheDestinationIsReplacedNotFollowed) {
    const std::string source = Write("plain.wav", kStereoWave);
    const std::string target = Write("target", "someone else's file");
    const std::string link = folder.file("link");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Task task(source, link);
    Prepare(task, source);
    ASSERT_EQ(task.Compress(), 0);
    EXPECT_EQ(task.status, RNDR_STATUS_DONE);
    // lstat looks at the name itself. Plain stat would follow a link that was still there and
    // report its target, a regular file in either case.
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(vsm::test::readFile(link).substr(0, 4), "RIFF");
    EXPECT_EQ(vsm::test::readFile(target), "someone else's file");
}

// An output that is already there is replaced as if it had been rewritten in
// place: a private file stays private, and one the user may not write stays
// as it was.
TEST_F(PlugInTest, AnExistingDestinationKeepsItsPermissions) {
    const std::string source = Write("plain.wav", kStereoWave);
    for (const mode_t mode : {0600, 0640, 0604, 0666}) {
        SCOPED_TRACE(mode);
        const std::string destination = Write("existing", "the file that was here before");
        // The mode is set after creation because the umask trims the mode of a new file but not
        // that of chmod. Under a umask of 022 an output merely created with 0666 would end as
        // 0644, so the 0666 case notices an output whose bits were not carried over.
        ASSERT_EQ(chmod(destination.c_str(), mode), 0);
        Task task(source, destination);
        Prepare(task, source);
        ASSERT_EQ(task.Compress(), 0);
        EXPECT_EQ(task.status, RNDR_STATUS_DONE);
        struct stat info {};
        ASSERT_EQ(stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        EXPECT_EQ(vsm::test::readFile(destination).substr(0, 4), "RIFF");
        ::unlink(destination.c_str());
    }

    // The loop above has already run and counts for root as well; only the write-protected half is
    // skipped.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const Bytes previous = "write-protected";
    const std::string destination = Write("protected", previous);
    // The folder stays writable, so a rename over this file would succeed. The refusal has to come
    // from the file's own bits, which a task writing beside it and renaming would not otherwise
    // meet.
    ASSERT_EQ(chmod(destination.c_str(), 0444), 0);
    const std::set<std::string> before = Names(folder.path());
    Task task(source, destination);
    Prepare(task, source);
    EXPECT_EQ(task.Compress(), VSM_E_PLUGIN_OPEN_OUTPUT);
    EXPECT_EQ(task.status, RNDR_STATUS_FAILED);
    EXPECT_TRUE(vsm::test::readFile(destination) == previous);
    EXPECT_EQ(Names(folder.path()), before);
}

// A file of another user's (a shared, group-writable one) keeps its owner and
// group when replaced, as a rewrite in place would: the renamed output would
// otherwise be its writer's, and the owner or the group lose the file the
// bits still grant them. Only root may give a file away.
TEST_F(PlugInTest, AnExistingDestinationKeepsItsOwnerAndGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const std::string source = Write("plain.wav", kStereoWave);
    const std::string destination = SharedDestination();
    ASSERT_FALSE(destination.empty());
    Task task(source, destination);
    Prepare(task, source);
    ASSERT_EQ(task.Compress(), 0);
    ExpectSharedOutput(destination, kOwner);
}

// A writer who may not give the file away keeps at least its group, when a
// member of it: the group the bits grant the file to keeps it. The task runs
// in a child under another user, a member of the file's group.
TEST_F(PlugInTest, AWriterOfAnotherUsersFileKeepsItsGroup) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may act as other users";
    constexpr uid_t kWriter = 5151;
    const std::string source = Write("plain.wav", kStereoWave);
    const std::string destination = SharedDestination();
    ASSERT_FALSE(destination.empty());
    // Creating a file in a folder and renaming it over another need write access to the folder,
    // which the writer does not own.
    ASSERT_EQ(chmod(folder.path().c_str(), 0777), 0);
    Task task(source, destination);
    Prepare(task, source);
    // User and group ids apply to the whole process and cannot be regained once all three are
    // given up, so the change happens in a child. It inherits the loaded module and the prepared
    // record, which leaves only the task itself to run as the writer.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t groups[] = {kGroup};
        // The user id goes last: setting the groups and the group id needs root, which is gone
        // once setresuid has succeeded.
        const bool becameWriter = setgroups(1, groups) == 0 &&
                                  setresgid(kWriter, kWriter, kWriter) == 0 &&
                                  setresuid(kWriter, kWriter, kWriter) == 0;
        // _exit skips destructors and exit handlers, so the child neither removes the folder the
        // parent is about to examine nor runs on into the remaining tests. Its copy of the record
        // is lost with it, and the exit code is all the parent learns.
        _exit(becameWriter && task.Compress() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child ended by a signal fails at
    // the first half.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ExpectSharedOutput(destination, kWriter);
}

// A FIFO never gets a writer or a reader here: a task that opened it the
// ordinary way would wait for ever.
TEST_F(PlugInTest, FifosAreRefusedWithoutWaiting) {
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string wave = Write("in.wav", kStereoWave);
    // Each call runs on the test's thread: one that waits on the FIFO hangs
    // the case until the test run's time-out ends it.
    auto withoutWaiting = [](const std::function<int32_t()>& call) { return call(); };

    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    EXPECT_EQ(withoutWaiting([&] { return Select(fifo, 2, &params, &format); }),
              VSM_E_INCOMPATIBLE_MEDIA);
    {
        SCOPED_TRACE("FIFO source");
        Task task(fifo, folder.file("out"));
        // Filled by hand, since the selection just above refuses the FIFO and would give no blocks
        // for the task to run with.
        task.record.params = MakeParams(AUDIO_FILE_WAVE);
        task.record.inputFormat = MakeAudioFormat(2, 16);
        EXPECT_EQ(withoutWaiting([&] { return task.Compress(); }), VSM_E_PLUGIN_INVALID_FILE);
        EXPECT_EQ(task.status, RNDR_STATUS_FAILED);
        // Cleared between the two runs of one record, or the failure left by the first would
        // satisfy the check after the second.
        task.status = 0;
        EXPECT_EQ(withoutWaiting([&] { return task.Decompress(); }), VSM_E_PLUGIN_INVALID_FILE);
        EXPECT_EQ(task.status, RNDR_STATUS_FAILED);
    }
    {
        SCOPED_TRACE("FIFO destination");
        Task task(wave, fifo);
        Prepare(task, wave);
        EXPECT_EQ(withoutWaiting([&] { return task.Compress(); }), VSM_E_PLUGIN_OPEN_OUTPUT);
        EXPECT_EQ(task.status, RNDR_STATUS_FAILED);
    }
    // The FIFO is still under its name, and neither an output nor a temporary file was left by the
    // refused tasks.
    EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"fifo", "in.wav"}));
}

} // namespace
