/*
 * Guards the numeric values of the id constants, which have to stay the same wherever ids are
 * stored or compared. Public and internal ids are matched pair by pair, a selection is compared
 * with its printed text, and a few families are checked as a base number plus an offset. A changed
 * digit in one of these constants shows up here as a failed comparison.
 */
#include "foundation/CommandClassIds.h"
#include "foundation/DataKinds.h"
#include "foundation/InterfaceIds.h"
#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/MidiMapTypes.h"
#include "foundation/NodeClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PropertyClassIds.h"
#include "foundation/ServerMessageClassIds.h"

#include <gtest/gtest.h>

#include <set>

TEST(IdConstants, PublicAndInternalObjectClassIdsArePairs) {
    const std::pair<const CVesmarId*, const CId*> pairs[] = {
        {&CLSID_VESMAR_PROJECT, &INTERNAL_CLSID_VESMAR_PROJECT},
        {&CLSID_VESMAR_CUSTOM, &INTERNAL_CLSID_VESMAR_CUSTOM},
        {&CLSID_VESMAR_ASSET, &INTERNAL_CLSID_VESMAR_ASSET},
        {&CLSID_VESMAR_RENDERING, &INTERNAL_CLSID_VESMAR_RENDERING},
        {&CLSID_VESMAR_CLIP, &INTERNAL_CLSID_VESMAR_CLIP},
        {&CLSID_VESMAR_ARRANGEMENT, &INTERNAL_CLSID_VESMAR_ARRANGEMENT},
        {&CLSID_VESMAR_TRACK, &INTERNAL_CLSID_VESMAR_TRACK},
        {&CLSID_VESMAR_CLIP_EVENT, &INTERNAL_CLSID_VESMAR_CLIP_EVENT},
        {&CLSID_VESMAR_FADE, &INTERNAL_CLSID_VESMAR_FADE},
        {&CLSID_VESMAR_CROSS_FADE, &INTERNAL_CLSID_VESMAR_CROSS_FADE},
    };
    // Equality within the pairs would not notice two classes sharing one id. The set drops
    // duplicates, so its size falls below the number of pairs if that happens.
    std::set<CId> distinct;
    for (const auto& [publicId, internalId] : pairs) {
        EXPECT_EQ(CId(*publicId), *internalId) << publicId->ToString();
        distinct.insert(*internalId);
    }
    EXPECT_EQ(distinct.size(), std::size(pairs));
}

TEST(IdConstants, PrintAsTheirFixedTexts) {
    struct Case {
        CId id;
        const char* text;
    };
    // Public ids and internal ones stand in one table because a CVesmarId converts to CId. The
    // entries under VSM_CONTROL_BUILD are compared only in that build.
    const Case cases[] = {
        {INTERNAL_CLSID_VESMAR_PROJECT, "{5afab4c0-ad81-11d2-8fdf-00104bd0f194}"},
        {CLSID_VESMAR_CLIP_EVENT, "{5afab4c8-ad81-11d2-8fdf-00104bd0f194}"},
        {CLSID_VESMAR_CROSS_FADE, "{5afab4ca-ad81-11d2-8fdf-00104bd0f194}"},
        {CLSID_BOOL_PROPERTY, "{476304e0-c300-11d3-9f52-005004af375f}"},
        {CLSID_BLOB_PROPERTY, "{476304f0-c300-11d3-9f52-005004af375f}"},
        {DATAKIND_VESMAR_UNDEFINED, "{76b46840-bc98-11d2-8fe7-00104bd0f194}"},
        {DATAKIND_VESMAR_VIDEO, "{76b46845-bc98-11d2-8fe7-00104bd0f194}"},
        {MIDIMAPTYPE_XG, "{a3792b62-cbd7-11d2-92f3-0020af3a4de4}"},
        {IID_VESMAR_ASSET2, "{718d9c71-4efd-4181-b28f-806866df0aba}"},
        {IID_VESMAR_CLIPEVENT2, "{718d9c71-4efd-4181-b28f-806866df0abe}"},
        {CLSID_DATA_CMD_BUILDER, "{5a7d7000-3c4e-11d3-950a-00a0c936b295}"},
        {CLSID_INIT_OWNERSHIP_NOTIFICATION_CMD, "{5a7d701b-3c4e-11d3-950a-00a0c936b295}"},
        {CLSID_SESSION_NODE, "{def87971-2455-11d3-901e-00104bd0f194}"},
        {CLSID_MEDIA, "{6ce3ec70-c2a3-11d2-92f3-0020af3a4de4}"},
#ifdef VSM_CONTROL_BUILD
        {CLSID_FILE_PROPERTY, "{476304f3-c300-11d3-9f52-005004af375f}"},
        {CLSID_DELIVERY_OBJECT, "{5afab4cb-ad81-11d2-8fdf-00104bd0f194}"},
        {CLSID_REMOTE_LOGOFF_MSG, "{bef87970-2455-11d3-901e-00104bd0f194}"},
        {CLSID_STUDIO_USER_INFO_MSG, "{bef87973-2455-11d3-901e-00104bd0f194}"},
        {CLSID_CANCEL_RESPONSE, "{bef87979-2455-11d3-901e-00104bd0f194}"},
        {CLSID_TIMESTAMP_RESPONSE, "{bef87984-2455-11d3-901e-00104bd0f194}"},
        {CLSID_PRICE_RESPONSE, "{bef87992-2455-11d3-901e-00104bd0f194}"},
#endif
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.id.ToString(), c.text);
}

TEST(IdConstants, FamiliesRunByTheirRule) {
    const CId commands[] = {CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD,
                            CLSID_LOAD_SESSION_NOTIFICATION_CMD, CLSID_ADD_USER_NOTIFICATION_CMD};
    // Stands in the same order as commands, one offset for each id. The third is 0x5A7D7000 + 0x19
    // = 0x5A7D7019.
    const uint32_t offsets[] = {0x09, 0x13, 0x19};
    for (size_t i = 0; i < std::size(commands); ++i)
        EXPECT_EQ(commands[i].GetD1(), 0x5A7D7000u + offsets[i]);
    // 0x476304E0 is the first number of CLSID_BOOL_PROPERTY, so this one is 0x476304F1, directly
    // after CLSID_BLOB_PROPERTY.
    EXPECT_EQ(CLSID_FADE_PROPERTY.GetD1(), 0x476304E0u + 17);
    EXPECT_EQ(DATAKIND_VESMAR_MIDI_DRUM.GetD1(), 0x76B46844u);
    // The interface ids count in their last number, not in the first: 0x66DF0ABA + 3 is
    // 0x66DF0ABD, one before IID_VESMAR_CLIPEVENT2. The first number is therefore the same for the
    // track and the asset.
    EXPECT_EQ(IID_VESMAR_TRACK2.GetD4(), 0x66DF0ABAu + 3);
    EXPECT_EQ(IID_VESMAR_TRACK2.GetD1(), IID_VESMAR_ASSET2.GetD1());
}
