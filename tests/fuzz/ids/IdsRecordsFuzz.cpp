// Records and texts that come from peers: identifier texts, the session record
// of a message block, media formats, render parameters, tempo records and
// serialised users. None may read or write outside what it was given.
#include "foundation/Id.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmMediaFormat.h"
#include "foundation/VsmSessionInfo.h"
#include "foundation/VsmTempoData.h"
#include "foundation/VsmUserInfo.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CId id(1, 2, 3, 4);
    id.FromString(text.c_str());
    id.FromHexString(text.c_str());
    CVesmarId publicId(text.c_str());
    (void)publicId.ToString();
    CVsmUserInfo user;
    user.SerializeIn(text);

    // Exact-size copies, so a read past the end is caught.
    std::vector<uint8_t> image(data, data + size);
    if (CVsmMediaFormat* format = CVsmMediaFormat::NewFromImage(image.data(), image.size())) {
        // The image comes back as read, but for the identifier's class data and
        // text cache, which a reader ignores.
        std::vector<uint8_t> out(format->GetLength());
        std::vector<uint8_t> expected(data, data + out.size());
        std::fill(expected.begin(), expected.begin() + 4, 0);
        std::fill(expected.begin() + 20, expected.begin() + 60, 0);
        if (!format->WriteImage(out.data(), out.size()) || out != expected)
            std::abort();
        CVsmMediaFormat* copy = CVsmMediaFormat::Copy(format);
        CVsmMediaFormat::Delete(copy);
        CVsmMediaFormat::Delete(format);
    }
    if (RenderParameters* block = NewRenderParametersFromImage(image.data(), image.size())) {
        std::vector<uint8_t> out(block->length);
        block->WriteImage(out.data(), out.size());
        DeleteRenderParameters(block);
    }
    CVsmSessionInfo session;
    if (session.ReadDataImage(image.data(), image.size())) {
        std::vector<uint8_t> out(SessionInfoData::kImageSize);
        session.WriteDataImage(out.data());
    }
    CVsmTempoData tempo;
    tempo.ReadImage(image.data(), image.size());
    return 0;
}
