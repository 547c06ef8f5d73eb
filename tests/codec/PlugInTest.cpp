// The plug-in module loaded and driven through its exports, as the rendering
// host does.
#include "codec/AudioFileFormat.h"
#include "codec/RenderPlugIn.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorCodes.h"
#include "tests/codec/AudioFiles.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <vector>

using namespace codectest;

namespace {

const CId kPlugInId(0x29A, 0x29A, 0x29A, 0x29A);

std::vector<int> g_progress;
void RecordProgress(int percent) {
    g_progress.push_back(percent);
}

class PlugInTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_module = dlopen(QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(s_module, nullptr) << dlerror();
        void* table[12];
        for (int i = 0; i < 12; ++i) {
            table[i] = dlsym(s_module, kRndrPlugInExportNames[i]);
            ASSERT_NE(table[i], nullptr) << kRndrPlugInExportNames[i];
        }
        std::memcpy(&s_entry, table, sizeof s_entry);
    }

    std::string Write(const char* name, const Bytes& bytes) {
        vsm::test::writeFile(folder.file(name), bytes);
        return folder.file(name);
    }

    int32_t Select(const std::string& path, RendClassType renderClass, RenderParameters** params,
                   CVsmAudioFormat** format) {
        StRndrSelectRequest request{kPlugInId, format, DataLocator(), 1, renderClass};
        request.source.path.SetPath(path.c_str());
        return s_entry.selectRenderParameters(params, request);
    }

    // A task record over owned locators; the blocks are freed at the end.
    struct Task {
        Task(const std::string& in, const std::string& out) {
            source.path.SetPath(in.c_str());
            destination.path.SetPath(out.c_str());
            record = {nullptr, nullptr, nullptr, &source, &destination, nullptr, nullptr};
        }
        ~Task() {
            DeleteRenderParameters(record.params);
            CVsmMediaFormat::Delete(record.inputFormat);
            CVsmMediaFormat::Delete(record.outputFormat);
        }
        DataLocator source, destination;
        StRndrTaskRecord record;
        int32_t control = 0;
        int32_t status = 0;
    };

    // Parameters and format as SelectRenderParameters gives them.
    void Prepare(Task& task, const std::string& path) {
        CVsmAudioFormat* format = nullptr;
        ASSERT_EQ(Select(path, ASSET_STANDARD_REND_CLASS, &task.record.params, &format), 0);
        task.record.inputFormat = format;
    }

    static RenderParameters* MakeParams(int32_t fileType) {
        RenderParameters* params = NewRenderParameters(72);
        params->kind = kPlugInId;
        params->value = 1;
        params->GetParameters()[3] = static_cast<uint8_t>(fileType);
        return params;
    }

    static CVsmMediaFormat* MakeAudioFormat(uint16_t channels, uint16_t bits) {
        CVsmAudioFormat* format = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
        format->SetChannels(__builtin_bswap16(channels));
        format->SetBitsPerSample(__builtin_bswap16(bits));
        return format;
    }

    static std::vector<uint8_t> Image(const CVsmMediaFormat* format) {
        std::vector<uint8_t> image(format->GetLength());
        EXPECT_TRUE(format->WriteImage(image.data(), image.size()));
        return image;
    }

    vsm::test::TempFolder folder;
    static void* s_module;
    static StRndrPlugInEntryPoints s_entry;
};

void* PlugInTest::s_module = nullptr;
StRndrPlugInEntryPoints PlugInTest::s_entry{};

TEST_F(PlugInTest, DeclaresItsIdentity) {
    int32_t count = 0;
    EXPECT_EQ(s_entry.getNumberOfSupportedDataKinds(&count), 0);
    EXPECT_EQ(count, 1);
    CVesmarId kinds[3] = {CVesmarId(0, 0, 0, 0), CVesmarId(0, 0, 0, 0), CVesmarId(0, 0, 0, 0)};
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
    const Case cases[] = {
        {"class 4", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", pcm}}), 4,
         VSM_E_RENDERING_TYPE_UNSUPPORTED},
        {"32-bit samples", Riff({{"fmt ", WaveFmt(1, 2, 44100, 32)}, {"data", pcm}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"float samples", Riff({{"fmt ", WaveFmt(3, 1, 44100, 32)}, {"data", pcm}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"no data chunk", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}}), 2,
         VSM_E_PLUGIN_UNSUPPORTED_TYPE},
        {"AIFF-C", Form({{"COMM", AiffComm(1, 1, 16, 8000)}}, "AIFC"), 2, VSM_E_INCOMPATIBLE_MEDIA},
        {"text", "just some text, not audio", 2, VSM_E_INCOMPATIBLE_MEDIA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderParameters* params = reinterpret_cast<RenderParameters*>(1);
        CVsmAudioFormat* format = reinterpret_cast<CVsmAudioFormat*>(1);
        EXPECT_EQ(Select(Write("in", c.file), c.renderClass, &params, &format), c.code);
        EXPECT_EQ(params, nullptr);
        EXPECT_EQ(format, nullptr);
    }
    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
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
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 68, image.begin() + 72),
              (std::vector<uint8_t>{0, 2, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 72, image.begin() + 76),
              (std::vector<uint8_t>{0x44, 0xAC, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 76, image.begin() + 80),
              (std::vector<uint8_t>{0, 16, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 84, image.begin() + 88),
              (std::vector<uint8_t>{0x10, 0xB1, 0x02, 0}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 88, image.begin() + 92),
              (std::vector<uint8_t>{4, 0, 0, 0}));
    DeleteRenderParameters(params);
    CVsmMediaFormat* media = format;
    CVsmMediaFormat::Delete(media);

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
        ASSERT_EQ(s_entry.doPreProcessing(&compress.record, &compress.control, &compress.status),
                  0);
        EXPECT_EQ(compress.status, 1);
        for (int percent : g_progress)
            EXPECT_TRUE(percent >= 0 && percent < 100) << percent;
        ASSERT_NE(compress.record.outputFormat, nullptr);
        EXPECT_EQ(Image(compress.record.outputFormat), Image(compress.record.inputFormat));
        EXPECT_LT(vsm::test::readFile(folder.file("packed")).size(), source.size());

        Task decompress(folder.file("packed"), folder.file("restored"));
        decompress.record.params = CopyRenderParameters(compress.record.params);
        decompress.record.inputFormat = CVsmMediaFormat::Copy(compress.record.outputFormat);
        g_progress.clear();
        s_entry.setUpdateProgressDecompressCallback(RecordProgress);
        ASSERT_EQ(s_entry.doRendering(&decompress.record, &decompress.control, &decompress.status),
                  0);
        EXPECT_EQ(decompress.status, 1);
        ASSERT_FALSE(g_progress.empty());
        EXPECT_EQ(g_progress.back(), 100);
        EXPECT_TRUE(vsm::test::readFile(folder.file("restored")) == source);
        ASSERT_NE(decompress.record.outputFormat, nullptr);
        EXPECT_EQ(Image(decompress.record.outputFormat), Image(decompress.record.inputFormat));
    }
    s_entry.setUpdateProgressCompressCallback(nullptr);
    s_entry.setUpdateProgressDecompressCallback(nullptr);
}

TEST_F(PlugInTest, TaskRefusalsAndStatusWords) {
    const std::string wave =
        Write("in.wav", Riff({{"fmt ", WaveFmt(1, 2, 44100, 16)}, {"data", Pcm(4000, 2, 16)}}));
    const std::string wide =
        Write("wide.wav", Riff({{"fmt ", WaveFmt(1, 1, 44100, 32)}, {"data", Bytes(400, '\1')}}));
    {
        SCOPED_TRACE("32-bit source");
        Task task(wide, folder.file("out1"));
        task.record.params = MakeParams(AUDIO_FILE_WAVE);
        task.record.inputFormat = MakeAudioFormat(1, 32);
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_UNSUPPORTED_TYPE);
        EXPECT_EQ(task.status, 3);
    }
    {
        SCOPED_TRACE("input format not audio");
        Task task(wave, folder.file("out2"));
        task.record.params = MakeParams(AUDIO_FILE_WAVE);
        task.record.inputFormat = CVsmMediaFormat::New(92);
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_UNSUPPORTED_TYPE);
        EXPECT_EQ(task.status, 3);
        task.status = 0;
        EXPECT_EQ(s_entry.doRendering(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_UNSUPPORTED_TYPE);
        EXPECT_EQ(task.status, 3);
    }
    {
        SCOPED_TRACE("SDII block");
        Task task(wave, folder.file("out3"));
        task.record.params = MakeParams(AUDIO_FILE_SDII);
        task.record.inputFormat = MakeAudioFormat(2, 16);
        EXPECT_EQ(s_entry.doRendering(&task.record, &task.control, &task.status),
                  VSM_E_MAC_ONLY_FILE);
        EXPECT_EQ(task.status, 3);
        EXPECT_FALSE(std::ifstream(folder.file("out3")).good());
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_INVALID_FILE);
        EXPECT_EQ(task.status, 3);
    }
    {
        SCOPED_TRACE("decompressing an uncompressed file");
        Task task(wave, folder.file("out4"));
        task.record.params = MakeParams(AUDIO_FILE_WAVE);
        task.record.inputFormat = MakeAudioFormat(2, 16);
        EXPECT_EQ(s_entry.doRendering(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        EXPECT_EQ(task.status, 3);
    }
    {
        SCOPED_TRACE("destination cannot be created");
        Task task(wave, folder.file("no/such/folder/out"));
        Prepare(task, wave);
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_OPEN_OUTPUT);
        EXPECT_EQ(task.status, 3);
    }
    if (std::ifstream("/dev/full").good()) {
        SCOPED_TRACE("destination cannot be written");
        Task task(wave, "/dev/full");
        Prepare(task, wave);
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status),
                  VSM_E_PLUGIN_WRITE_OUTPUT);
        EXPECT_EQ(task.status, 3);
        EXPECT_EQ(task.record.outputFormat, nullptr);
    }
    {
        SCOPED_TRACE("cancelled by the control word");
        Task task(wave, folder.file("out5"));
        Prepare(task, wave);
        task.control = 4;
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status), 0);
        EXPECT_EQ(task.status, 2);
        EXPECT_EQ(task.record.outputFormat, nullptr);
    }
    {
        SCOPED_TRACE("state word 3 does not stop it");
        Task task(wave, folder.file("out6"));
        Prepare(task, wave);
        task.control = 3;
        EXPECT_EQ(s_entry.doPreProcessing(&task.record, &task.control, &task.status), 0);
        EXPECT_EQ(task.status, 1);
    }
}

TEST_F(PlugInTest, NoSettingsMessageInAQtApplication) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "test_codec";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QString shown;
    // The box is modal: answer it from inside its own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&shown, &poll] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
            poll.stop();
        }
    });
    poll.start(10);
    EXPECT_EQ(s_entry.setDefaultRenderParameters(2, nullptr), 0);
    EXPECT_EQ(
        shown.toStdString(),
        "Lossless audio compression produces bit-accurate, identical copies \nof the original "
        "media, with no loss in fidelity.  Settings cannot be \nmodified because data "
        "reduction is determined by the complexity \nof the source audio rather than user "
        "preference.");
}

} // namespace
