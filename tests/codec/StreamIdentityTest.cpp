// The coded bytes of committed audio files, compressed through the plug-in's
// exports, must stay exactly those recorded here: other installations decode
// them, so a faster coder may not change a single bit. The files come from
// tests/codec/data/make-fixtures.py.
#include "tests/codec/PlugInModule.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <string>

namespace {

using vsm::test::codec::PlugInTask;

// Compresses each listed file through the plug-in, compares the SHA-256 of the result with a
// recorded digest, then decompresses it and compares that with the input. The digest catches a
// coder whose output changed but still decodes, and the round trip catches a recorded stream that
// no longer restores.
std::string Sha256Hex(const std::string& bytes) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : digest) {
        // The high half goes first, so a byte of 0x1d becomes "1d", in lower case like the
        // recorded digests.
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

TEST(StreamIdentityTest, CommittedFilesCodeToTheRecordedBytesAndBack) {
    struct Case {
        const char* file;
        const char* sha256; // of the whole compressed file
    };
    // Since a digest covers the whole compressed file, a changed header or chunk layout fails here
    // just as changed audio bits do.
    const Case cases[] = {
        {"mono-8bit.wav", "1d99dcdd03974f1fb0388f081de7c005942ee3e809dece7dbafc461f2af30c73"},
        {"stereo-16bit.wav", "9df14ddbc210b79e7ec43a885ab03a95c9d96c4c4f85924f8eb8952833ce3436"},
        {"mono-16bit.aif", "2564a32e58789df68560c188c232f8df7e6a0d155a5527bd96ced1f660b0d834"},
        {"stereo-24bit.wav", "1f6b3dd208e77de828dc68f9facd96c8f08b1e042f8f293e6cebb034a2ebad40"},
        {"six-24bit.aif", "edda5dc912e04afc85202a95a73e76f8cdce92a5c141cc0dcaa8ade5837c5db0"},
        {"three-8bit.aif", "671281ef56ce95804b148cf571f92a59e765b0f7c22ccbc49575c1ffb331bf2e"},
    };
    const StRndrPlugInEntryPoints entry = vsm::test::codec::LoadPlugIn();
    ASSERT_NE(entry.doPreProcessing, nullptr);
    vsm::test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = std::string(CODEC_FIXTURES_DIR) + "/" + c.file;
        PlugInTask compress(in, folder.file("packed"));
        ASSERT_TRUE(compress.Compress(entry));
        // A wrong digest does not end the case, so the round trip below still shows whether the
        // changed stream decodes.
        EXPECT_EQ(Sha256Hex(vsm::test::readFile(folder.file("packed"))), c.sha256);

        // Decompression is handed the finished compress task as well as the packed file, so both
        // belong to the same pass of the loop; the next pass reuses the two file names.
        PlugInTask decompress(folder.file("packed"), folder.file("restored"));
        ASSERT_EQ(decompress.Decompress(entry, compress), 0);
        ASSERT_EQ(decompress.status, RNDR_STATUS_DONE);
        EXPECT_TRUE(vsm::test::readFile(folder.file("restored")) == vsm::test::readFile(in));
    }
}

} // namespace
