/*
 * Builds a small, fixed post through CPostSpool, so that tests can send it and compare the result
 * with known ids and bytes. Write puts the object records in first and the media records after
 * them, then keeps and closes the spool and hands back its two paths. MediaPath names the media
 * files for Write and for callers alike.
 */
#pragma once

// The library's post that the facade tests send: a created object with its
// stream, an update, a delete, a custom-type object, and three media (one
// flagged, one empty), written, kept and closed in the private temporary folder.
#include "foundation/InternalClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "persistence/PostSpool.h"
#include "tests/support/TempFolder.h"
#include "tests/transactions/TransferBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>

namespace vsm::test {

struct SamplePost {
    static inline const CId kCreated{0xC1, 0, 0, 1};
    static inline const CId kUpdated{0xC2, 0, 0, 2};
    static inline const CId kCustom{0xC3, 0, 0, 3};
    static inline const CId kCustomType{0x7E, 0, 0, 7};
    static inline const CId kObjectClass{0xC1A55, 0, 0, 1};
    static inline const CId kMediaClass{0x3ED1A, 0, 0, 1};
    static inline const CId kTake{0xA1, 0, 0, 1};
    static inline const CId kFlagged{0xA2, 0, 0, 2};
    static inline const CId kEmpty{0xA3, 0, 0, 3};

    const std::string take = RandomBytes(200000, 1);
    const std::string flagged = RandomBytes(333, 2);

    // The media files go to mediaFolder as "<hex>.wav"; the spool pair's paths.
    std::pair<std::string, std::string> Write(const std::string& mediaFolder) const {
        CPostSpool post;
        auto object = [&](const CId& id, int32_t kind, const std::string& stream, const CId& type) {
            CPersistentMemoryBuffer data(64);
            data.Write(stream.data(), 1, static_cast<uint32_t>(stream.size()));
            CSpoolObject record;
            record.m_objectId = id;
            // An object given a type goes under the custom class: kCustom with kCustomType does,
            // while kCreated with NoId gets kObjectClass.
            record.m_classId = type == CId::NoId() ? kObjectClass : INTERNAL_CLSID_VESMAR_CUSTOM;
            record.m_dataType = type;
            record.m_type = kind;
            // A delete carries a null stream, not an empty buffer. The pointer is to a local, good
            // only until this lambda returns.
            record.m_data = kind == DATA_DELETE ? nullptr : &data;
            EXPECT_EQ(post.WriteRecord(record), 0);
        };
        object(kCreated, DATA_CREATE_START, "created stream", CId::NoId());
        object(kUpdated, DATA_CREATE_START, "first", CId::NoId());
        // Must follow the create of the same id.
        object(kUpdated, DATA_UPDATE, "second", CId::NoId());
        object(kCreated, DATA_DELETE, "", CId::NoId());
        object(kCustom, DATA_CREATE_START, "custom stream", kCustomType);
        // The first element names the tuple type; the braced ones after it rely on that.
        for (const auto& [id, bytes, isFlagged] :
             {std::tuple{kTake, take, false}, {kFlagged, flagged, true}, {kEmpty, "", false}}) {
            const std::string path = MediaPath(mediaFolder, id);
            writeFile(path, bytes);
            CSpoolObject record;
            record.m_objectId = id;
            record.m_classId = kMediaClass;
            record.m_type = DATA_SPOOL_MEDIA_FILE;
            // All three share this name, so only id and path tell them apart.
            record.m_mediaFileName = "take.wav";
            record.m_mediaFilePath = path;
            record.m_flags = isFlagged ? 1 : 0;
            // EXPECT, since ASSERT cannot be used in a function that returns a value.
            EXPECT_EQ(post.WriteRecord(record), 0);
        }
        post.Keep();
        post.Close();
        // Change spool first, media spool second, as strings that outlive post.
        return {post.GetChangeSpoolPath(), post.GetMediaSpoolPath()};
    }
    static std::string MediaPath(const std::string& folder, const CId& id) {
        return folder + "/" + id.ToHexString() + ".wav";
    }
};

} // namespace vsm::test
