// The asset's media per render class and state: setting the source, and what
// the host asks of the media that is there.
#include "media/VqsAsset.h"

#include "foundation/ErrorCodes.h"
#include "media/MediaFile.h"
#include "media/VqsAssetShared.h"
#include "media/VqsRendering.h"

using vsm::media::FileNameOf;

// Gate for the getters below: a deleted asset is reported before a null pointer, and a refusal
// leaves the caller's outputs unwritten. It tests only the pointers themselves, not the values
// behind them.
int32_t CVqsAsset::CheckQuery(std::initializer_list<const void*> outs) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    for (const void* out : outs) {
        if (!out)
            return VSM_E_NULL_POINTER;
    }
    return VSM_OK;
}

// Clears the flag even when it returns an error, so a caller that reads only the flag sees "not
// local".
int32_t CVqsAsset::IsMediaLocal(RendClassType renderClass, RendStateType state, bool* out) {
    if (const int32_t refused = CheckQuery({out}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering) {
        *out = false;
        return VSM_E_OBJECT_NOT_FOUND;
    }
    return rendering->IsMediaLocal(state, out);
}

// A size of 0 is accepted as empty media, but data must still be non-null. The bytes go to a
// locator file and the rendering's record keeps no pointer to them.
int32_t CVqsAsset::SetSourceMediaRam(RendClassType renderClass, RendStateType state,
                                     const void* data, int32_t size) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!data)
        return VSM_E_NULL_POINTER;
    if (size < 0)
        return VSM_E_ARGUMENT;
    // Everything that can refuse the media does so before the old rendering goes.
    if (const int32_t result = CheckFolder())
        return result;
    return ReplaceRendering(renderClass, false, [&](CVqsRendering& rendering) {
        return rendering.SetMediaRam(state, data, size, true);
    });
}

int32_t CVqsAsset::SetSourceMediaFile(RendClassType renderClass, RendStateType state,
                                      const CVsmFileLocator* file) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!file)
        return VSM_E_NULL_POINTER;
    // Only the last part of the path is tested: "/a/b/clip.wav" gives "clip.wav", and the folder
    // names are not looked at.
    const std::string name = FileNameOf(file->GetPath());
    if (!IsValidFileName(name))
        return VSM_E_BAD_FILE_NAME_CHARACTERS;
    // Everything that can refuse the media does so before the old rendering goes.
    MediaFileStatus status;
    // The rendering repeats this check in SetMediaFileAs, but by then the earlier rendering has
    // been removed.
    if (const int32_t refused = CheckMediaFile(*file, status))
        return refused;
    if (const int32_t result = CheckFolder())
        return result;
    const int32_t replaced = ReplaceRendering(renderClass, true, [&](CVqsRendering& rendering) {
        return rendering.SetMediaFile(state, file, true);
    });
    if (replaced != VSM_OK)
        return replaced;
    // Only source media names the asset's file; media of another class leaves the name alone.
    // Written last, so a failed replacement records no new name.
    if (renderClass == ASSET_SOURCE_REND_CLASS)
        CPersistent::SetStringProperty(PROP_SOURCE_FILE_NAME, name.c_str());
    return VSM_OK;
}

// Swaps in a fresh rendering instead of changing the one there. A failure after the removal does
// not bring the earlier one back, which is why callers run their checks first.
int32_t CVqsAsset::ReplaceRendering(RendClassType renderClass, bool fileBased,
                                    const std::function<int32_t(CVqsRendering&)>& setMedia) {
    SetModified(true);
    CPersistent::SetBoolProperty(PROP_IS_FILE_BASED, fileBased);
    const int32_t removed = RemoveRendering(renderClass);
    // Finding nothing to remove is normal for the first media of a class.
    if (removed != VSM_OK && removed != VSM_E_OBJECT_NOT_FOUND)
        return removed;
    CVqsRendering* rendering = nullptr;
    if (const int32_t result = CreateRendering(&rendering))
        return result;
    // The class first: how a file's media is stamped depends on it.
    rendering->SetClass(renderClass, true);
    // For a file, the source class takes the file's own modification time; any other class takes
    // the current time.
    if (const int32_t result = setMedia(*rendering))
        return result;
    CopyPostFlag(*rendering, renderClass, GetPostFlags());
    // PreSave makes a post due only while this is false, so new media is posted at the next save
    // if posting is wanted.
    rendering->SetBoolProperty(PROP_MEDIA_POSTED, false);
    return VSM_OK;
}

// Memory media gives VSM_OK with an empty locator, so success alone does not mean there is a path.
int32_t CVqsAsset::GetMedia(RendClassType renderClass, RendStateType state, CVsmFileLocator* out) {
    if (const int32_t refused = CheckQuery({out}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMedia(state, out) : VSM_E_OBJECT_NOT_FOUND;
}

// The size passed in must match exactly. For 500 bytes of media, passing 0 returns
// VSM_E_INCOMPATIBLE_MEDIA and sets the size to 500; a second call with 500 gets the bytes. File
// media succeeds with null data and size 0.
int32_t CVqsAsset::GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                                int32_t* ioSize) {
    if (const int32_t refused = CheckQuery({data, ioSize}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaCopy(state, data, ioSize) : VSM_E_OBJECT_NOT_FOUND;
}

// The size comes from the rendering's record, so it is known before the media has been downloaded.
int32_t CVqsAsset::GetMediaSize(RendClassType renderClass, RendStateType state, int32_t* out) {
    if (const int32_t refused = CheckQuery({out}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaSize(state, out) : VSM_E_OBJECT_NOT_FOUND;
}

// The date is that of the source's decompressed locator. A failure must leave the output
// untouched: AssetMediaDate fills in the current time first and ignores the result.
int32_t CVqsAsset::GetMediaDate(struct tm* out, bool local) {
    if (const int32_t refused = CheckQuery({out}))
        return refused;
    CVqsRendering* source = GetRendering(ASSET_SOURCE_REND_CLASS);
    return source ? source->GetMediaDate(out, local) : VSM_E_OBJECT_NOT_FOUND;
}

// Changes the rendering in place, keeping its media and time. Set the format after the media,
// since ReplaceRendering discards the rendering that holds it.
int32_t CVqsAsset::SetMediaFormat(RendClassType renderClass, RendStateType state,
                                  const CVsmMediaFormat* format) {
    if (const int32_t refused = CheckWritable())
        return refused;
    if (!format)
        return VSM_E_NULL_POINTER;
    SetModified(true);
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->SetMediaFormat(state, format, true) : VSM_E_OBJECT_NOT_FOUND;
}

// For a format of 100 bytes, asking for 100 succeeds, 80 copies a prefix with VSM_E_MORE_DATA, and
// 120 copies nothing. Both mismatches set the length to 100.
int32_t CVqsAsset::GetMediaFormat(RendClassType renderClass, RendStateType state,
                                  CVsmMediaFormat* out, int32_t* ioLength) {
    if (const int32_t refused = CheckQuery({out, ioLength}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaFormat(state, out, ioLength) : VSM_E_OBJECT_NOT_FOUND;
}

// A negative length asks for the whole format. The caller gets a new block to release, also with
// VSM_E_MORE_DATA, where it holds just the part asked for.
int32_t CVqsAsset::GetMediaFormatCopy(RendClassType renderClass, RendStateType state,
                                      CVsmMediaFormat** out, int32_t* ioLength) {
    if (const int32_t refused = CheckQuery({out, ioLength}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->GetMediaFormatCopy(state, out, ioLength) : VSM_E_OBJECT_NOT_FOUND;
}

// The rendering stays, with an empty locator stamped now. If its media file can't be removed, the
// locator is left as it was.
int32_t CVqsAsset::DeleteLocalMedia(RendClassType renderClass, RendStateType state) {
    if (const int32_t result = CheckFolder())
        return result;
    SetModified(true);
    CVqsRendering* rendering = GetRendering(renderClass);
    return rendering ? rendering->DeleteLocalMedia(state) : VSM_E_OBJECT_NOT_FOUND;
}

int32_t CVqsAsset::HasCompressedMedia(RendClassType renderClass, bool* out) {
    return HasMediaOfState(renderClass, ASSET_COMPRESSED_REND_STATE, out);
}

int32_t CVqsAsset::HasDecompressedMedia(RendClassType renderClass, bool* out) {
    return HasMediaOfState(renderClass, ASSET_DECOMPRESSED_REND_STATE, out);
}

// Looks only for the state's own locator file, whereas IsMediaLocal also accepts memory media held
// in a post locator.
int32_t CVqsAsset::HasMediaOfState(RendClassType renderClass, RendStateType state, bool* out) {
    if (const int32_t result = CheckFolder())
        return result;
    if (const int32_t refused = CheckQuery({out}))
        return refused;
    CVqsRendering* rendering = GetRendering(renderClass);
    if (!rendering) {
        *out = false;
        // Having no rendering is a valid answer here, unlike in IsMediaLocal, which reports it as
        // an error.
        return VSM_OK;
    }
    return state == ASSET_COMPRESSED_REND_STATE ? rendering->HasCompressedMedia(out)
                                                : rendering->HasDecompressedMedia(out);
}
