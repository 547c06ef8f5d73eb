// Writing and reading a post-sized spool: 100,000 records, mostly object
// records with a small object stream, every tenth a deletion.
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"
#include "persistence/SpoolObjAdaptor.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

// Also the factor for items processed, so a pass must handle exactly this many records.
constexpr int kRecords = 100000;
constexpr int kStreamBytes = 200;

// The record only points at the caller's buffer, which all records share and which must outlive
// their writing.
CSpoolObject MakeRecord(int i, CPersistentMemoryBuffer* data) {
    CSpoolObject record;
    // Only the third part varies, which keeps the ids of the records distinct.
    record.m_objectId = CId(0x5EED, 1, static_cast<uint32_t>(i), 7);
    record.m_classId = CId(0xC1A55, 0, 0, 3);
    record.m_parentId = CId(0x5EED, 1, 0, 7);
    // Records 9, 19, 29 and so on are deletions: 10,000 of the 100,000.
    record.m_type = i % 10 == 9 ? DATA_DELETE : DATA_UPDATE;
    record.m_name = "Clip event " + std::to_string(i);
    record.m_comment = "";
    // tm_year counts from 1900, so 124 means 2024; days of the month start at 1, not 0.
    record.m_creationTime.tm_year = 124;
    record.m_creationTime.tm_mday = 1;
    record.m_modificationTime = record.m_creationTime;
    record.m_data = data;
    return record;
}

// Hands back only the path; the caller removes the file.
std::string WriteSpool(CPersistentMemoryBuffer& data) {
    CSpoolFile spool(true);
    CSpoolObjAdaptor adaptor(&spool);
    for (int i = 0; i < kRecords; ++i)
        adaptor << MakeRecord(i, &data);
    spool.Close();
    return spool.GetFilename();
}

void FillStream(CPersistentMemoryBuffer& data) {
    std::string bytes(kStreamBytes, '\x5A');
    data.Write(bytes.data(), 1, kStreamBytes);
}

void BM_WriteSpool(benchmark::State& state) {
    CPersistentMemoryBuffer data(256);
    FillStream(data);
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::string path = WriteSpool(data);
        // Each iteration writes its own file, so the sizes are added up, and each is read before
        // the file is removed.
        bytes += CPersistentFile::GetFileSize(path);
        std::remove(path.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(bytes);
}

void BM_ReadSpoolHeads(benchmark::State& state) {
    CPersistentMemoryBuffer data(256);
    FillStream(data);
    const std::string path = WriteSpool(data);
    const int64_t size = CPersistentFile::GetFileSize(path);
    for (auto _ : state) {
        // Opened anew in every iteration, so that each pass starts at the first record.
        CSpoolFile spool(path, CSpoolFile::MODE_READ);
        // The same file serves every iteration and is removed only after the loop.
        spool.SetKeep(true);
        CSpoolObjAdaptor adaptor(&spool);
        // One object takes every header in turn, so no object is made per record, unlike in
        // BM_ReadDownloadSpool.
        CSpoolObject out;
        for (int i = 0; i < spool.GetRecordCount(); ++i) {
            if (adaptor.ReadRecordHeader(out) != 0) {
                state.SkipWithError("bad record");
                break;
            }
        }
        benchmark::DoNotOptimize(out.m_objectId);
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * size);
}

// The downloaded form: every record read whole, its data copied out.
void BM_ReadDownloadSpool(benchmark::State& state) {
    const std::string content(kStreamBytes, '\x5A');
    std::string path;
    {
        CSpoolFile spool(true);
        for (int i = 0; i < kRecords; ++i) {
            const CId id(0x5EED, 1, static_cast<uint32_t>(i), 7);
            // Written by hand: a four-byte tag, a number, the object, class and parent ids as hex
            // text, the data length, then the data. The length must equal the bytes that follow,
            // or the next record would be read from the wrong place.
            spool.Write("DOWN", 1, 4);
            spool << uint32_t(0) << id.ToHexString() << CId(0xC1A55, 0, 0, 3).ToHexString()
                  << CId(0x5EED, 1, 0, 7).ToHexString() << uint32_t(kStreamBytes);
            spool.Write(content.data(), 1, kStreamBytes);
            // These records bypass the adaptor, so the loop raises the count itself; the reading
            // loop below runs to GetRecordCount.
            spool.IncrementRecordCount();
        }
        spool.Close();
        path = spool.GetFilename();
    }
    const int64_t size = CPersistentFile::GetFileSize(path);
    for (auto _ : state) {
        CSpoolFile spool(path, CSpoolFile::MODE_READ);
        spool.SetKeep(true);
        CSpoolObjAdaptor adaptor(&spool);
        for (int i = 0; i < spool.GetRecordCount(); ++i) {
            CSpoolObject out;
            if (adaptor.ReadRecord(out) != 0) {
                // The break leaves only the record loop; the library ends the outer one once an
                // error is set.
                state.SkipWithError("bad record");
                break;
            }
            // The data of a whole record is the reader's to free; otherwise a pass would leave
            // 100,000 buffers behind.
            delete out.m_data;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * kRecords);
    // One file is read again each time, so its size is multiplied by the iterations.
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(BM_WriteSpool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSpoolHeads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDownloadSpool)->Unit(benchmark::kMillisecond);
