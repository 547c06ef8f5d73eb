#pragma once

#include <cstdint>

// The property ids of the object model. One id space serves every kind of
// object: an id always means the same datum and always holds the same value
// type, and the numbers travel in every object stream, so they never change.
enum PropertyIdType : int32_t {
    PROP_DATA_KIND = 1,
    PROP_POST_FLAGS = 2,
    PROP_IS_FILE_BASED = 3,
    PROP_SOURCE_FILE_NAME = 4,
    PROP_EDIT_RATE = 5,
    PROP_START_OFFSET = 6,
    PROP_LENGTH = 7,
    PROP_ASSET_REF_ID = 8,
    PROP_CLIP_REF_ID = 9,
    PROP_LAYER = 10,
    PROP_NESTING_LEVEL = 11,
    PROP_NAME = 12,
    PROP_OBJECT_ID = 13,
    PROP_COMMENT = 14,
    PROP_CREATION_DATE_TIME = 15,
    PROP_LAST_MODIFIED_DATE_TIME = 16,
    PROP_OWNER_ID = 17,
    PROP_OWNER_NAME = 18,
    PROP_CREATOR_PRODUCT_ID = 19,
    PROP_CREATOR_VERSION = 20,
    PROP_CUSTOM_OBJECT_REFS = 21,
    PROP_MIDI_EDIT_RATE = 22,
    PROP_TRACK_INDEX = 24,
    PROP_LAYOUT_TYPE = 25,
    PROP_TEMPO = 26,
    PROP_TIME_SIGNATURE = 27,
    PROP_DATA_TYPE = 28,
    PROP_DATA = 29,
    PROP_REND_CLASS = 30,
    PROP_MEDIA_STATE = 31,
    PROP_PLUGIN_DESC = 32,
    PROP_MEDIA_ID = 33,
    PROP_RENDER_PARAMS = 34,
    PROP_MEDIA_FORMAT_COMPRESSED = 35,
    PROP_MEDIA_FORMAT_DECOMPRESSED = 36,
    PROP_DATA_LOCATOR_COMPRESSED = 37,
    PROP_DATA_LOCATOR_DECOMPRESSED = 38,
    PROP_MEDIA_POSTED = 39,
    PROP_POST_RENDERING = 40,
    PROP_ASSET_FLAGS = 41,
    PROP_MAC_ONLY = 43,
    PROP_OBJECT_POST_FLAGS = 45,
    PROP_TIMELINE_IN = 49,
    PROP_TIMELINE_OUT = 50,
    PROP_IN_CLIP_EVENT_REF_ID = 51,
    PROP_OUT_CLIP_EVENT_REF_ID = 52,
    PROP_FADE_DURATION = 53,
    PROP_FADE_SHAPE = 54,
    PROP_FADE_TYPE = 55,
    PROP_FADE = 56,
};

// Id 44 has no kind; only the control application's blob keeps it in a
// temporary file, as it does PROP_DATA.
constexpr int32_t PROP_SPILLED_BLOB_44 = 44;

// Informative results of the typed access of a property bag (bit 31 clear:
// these are successes).
constexpr int32_t PROP_NOT_FOUND = 0x00040108;
constexpr int32_t PROP_CHANGED = 0x00040109;
constexpr int32_t PROP_CREATED = 0x0004010A;

// The property type codes of the object stream.
enum PropertyTypeCode : int16_t {
    PROPERTY_TYPE_BOOL = 1,
    PROPERTY_TYPE_INT8 = 2,
    PROPERTY_TYPE_INT16 = 3,
    PROPERTY_TYPE_INT32 = 4,
    PROPERTY_TYPE_UINT8 = 5,
    PROPERTY_TYPE_UINT16 = 6,
    PROPERTY_TYPE_UINT32 = 7,
    PROPERTY_TYPE_STRING = 8,
    PROPERTY_TYPE_DATE_TIME = 9,
    PROPERTY_TYPE_VESMAR_ID = 10,
    PROPERTY_TYPE_EDIT_RATE = 11,
    PROPERTY_TYPE_TIME_SIGNATURE = 12,
    PROPERTY_TYPE_PLUGIN_DESC = 13,
    PROPERTY_TYPE_DATA_LOCATOR = 14,
    PROPERTY_TYPE_RNDR_PARAMS = 15,
    PROPERTY_TYPE_MEDIA_FORMAT = 16,
    PROPERTY_TYPE_BLOB = 17,
    PROPERTY_TYPE_FADE = 18,
    PROPERTY_TYPE_PATHNAME = 19,
    PROPERTY_TYPE_FILE = 20,
};

// The highest type code this build knows: the library's registry ends at the
// fade, the control application's adds the pathname and the file.
#ifdef VSM_CONTROL_BUILD
constexpr int16_t PROPERTY_TYPE_LAST = PROPERTY_TYPE_FILE;
#else
constexpr int16_t PROPERTY_TYPE_LAST = PROPERTY_TYPE_FADE;
#endif
