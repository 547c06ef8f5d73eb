// Feeds arbitrary records to a received delivery's readers: the spool and
// script entries, the receiving script built from them, and the restore of
// every object that reads. Reading must stop with an error, never touch memory
// outside its buffers, and never write outside the destination folder.
//
// Input: the record count (first byte), then the records after the spool's
// 24-byte header.
#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "foundation/SpoolFile.h"
#include "tests/support/TempFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace fs = std::filesystem;

namespace {

int32_t NoWork(int32_t, int32_t, int32_t) {
    return VSM_OK;
}

void PutBe32(std::string& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += static_cast<char>(value >> shift);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    static vsm::test::TempFolder work;
    const std::string destination = work.file("received");
    const std::string spoolPath = work.file("delivery_spool.vxsf");
    const int32_t count = data[0] % 17;

    std::string bytes = "FORM";
    PutBe32(bytes, static_cast<uint32_t>(size - 1 + 16));
    bytes += "VXSFMETA";
    PutBe32(bytes, 4);
    PutBe32(bytes, static_cast<uint32_t>(count));
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if (FILE* file = std::fopen(spoolPath.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    fs::create_directories(destination);

    {
        CSpoolFile spool(spoolPath, CSpoolFile::MODE_READ);
        spool.SetKeep(true);
        CSpoolDelivAdapter adapter(&spool);
        for (int32_t i = 0; i < count; ++i) {
            DeliveryScriptEntry entry;
            const int32_t read = adapter.ReadScriptEntry(entry);
            if (read != 0 && read != DELIVERY_ENTRY_MARKED && read != VSM_E_OBJECT_NOT_FOUND)
                break;
        }
        spool.SetPosition(CSpoolFile::kHeaderSize);
        DeliveryExtractPlace place;
        place.dataFolder = work.file("data/");
        for (int32_t i = 0; i < count; ++i) {
            CDeliveryObject object(DELIVERY_PROGRESS_ID, &NoWork);
            if (adapter.ReadObject(&object) != VSM_OK)
                break;
            object.SetExtractPlace(&place);
            // Any result will do: what counts is what the restore leaves.
            if (!object.IsRoot())
                static_cast<void>(object.ExtractFile(destination));
        }
    }
    {
        CDeliveryScript script(spoolPath.c_str());
        static_cast<void>(script.Process(&NoWork));
        script.KeepFiles();
    }

    // Nothing may have appeared beside the destination but the two files.
    const std::set<std::string> allowed = {"received", "delivery_spool.vxsf",
                                           "delivery_spool.vxss"};
    for (const auto& entry : fs::directory_iterator(work.path())) {
        if (!allowed.count(entry.path().filename().string()))
            std::abort();
    }
    for (const auto& entry : fs::directory_iterator(work.path()))
        fs::remove_all(entry.path());
    return 0;
}
