#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/VsmFileLocator.h"
#include "persistence/DataLocator.h"
#include "platform/Export.h"

#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

// The local media cache: the cache root and its folders, the rendering locator
// files that say which media is present on this machine, and the names of the
// media files. Static operations only; results are codes, nothing throws.
//
// Two layouts live under a root. The older one is made by CreateFolderTree;
// the newer one is chosen when a project's cache folder comes from "Project
// Cache" and its folders are made as files are written into them. Paths use
// "/"; a non-empty root always ends with one. With an empty root every path
// built here is empty, so nothing is ever written relative to the working
// folder.
class VSM_EXPORT CCacheServices {
public:
    CCacheServices() = delete;

    // The cache root and the layout (cache folders).
    static CVsmFileLocator GetCacheRoot();
    // Stores the folder as the root, with a trailing "/" added; an empty path
    // clears it. No folder is made.
    static void SetCacheRoot(const CVsmFileLocator& folder);
    static bool IsNewLayout();
    // Finds the cache folder of a project that becomes active: a set root wins
    // (older layout, tree made); else a "Project Cache" entry that exists
    // (newer layout, nothing made); else a "Session Cache" entry (older
    // layout). A remembered folder that is gone has its entry deleted and
    // leaves the root empty; a stale "Project Cache" entry does so without
    // looking at "Session Cache".
    // The first restore of a folder in this process also removes what a
    // killed program left in it (RemoveUnfinishedFilesOnce).
    static int32_t RestoreProjectCacheFolder(const CId& projectId, int32_t sessionNumber,
                                             CVsmFileLocator& projectFolder);
    // Removes, below the folder (a project's cache root) and without following
    // links, what a program that ended left: output temporaries no process
    // holds open, and empty download targets marked (MarkPendingTarget) by a
    // process that has ended. An output temporary has a temporary's name
    // (IsOutputTemporaryName) and the mark its maker gave it
    // (vsm::platform::markTemporary), or, made by an earlier version without
    // the mark, lies in the root's "Cache" folder. A user's own files and
    // another live process's work stay. Returns how many went.
    static int32_t RemoveUnfinishedFiles(const std::string& folder);
    // Marks the empty target a download is about to fill as this process's,
    // so that a later start can tell it from a user's own empty file.
    static void MarkPendingTarget(int fd);
    // Takes the mark off a target a download has filled: it is media now,
    // even when empty.
    static void ClearPendingTarget(const std::string& path);
    // The same, once per folder in this process: before the process has
    // started any work there.
    static int32_t RemoveUnfinishedFilesOnce(const std::string& folder);
    // Marks media a download wrote into the cache as the copy of the
    // rendering's state, so that the copy a later download of it supersedes is
    // known for its own and removed, and nothing else ever is (a user's file,
    // a rendering's output, a copy another asset took for its source).
    static void MarkDownloadedMedia(const std::string& path, const CId& renderingId,
                                    RendStateType state);
    static bool IsDownloadedMediaOf(const std::string& path, const CId& renderingId,
                                    RendStateType state);
    // Takes the mark off a file that becomes media by another way than its
    // download.
    static void ClearDownloadedMediaMark(const std::string& path);
    // Removes the output temporaries directly in the folder (not below it)
    // that no process holds open: what renderings and downloads of a control
    // application that is gone were writing. Unmarked ones count only in the
    // cache root's "Cache" folder.
    static int32_t RemoveOutputTemporariesIn(const std::string& folder);
    // The name of the file media is received into until it is whole: one the
    // clean-ups above take once nobody holds it open.
    static std::string MakeMediaPartName(const std::string& stem);
    // Whether the name has the form of an output temporary: ".vsm-" or
    // ".media-" first and ".part" last. The cache gives no finished media such
    // a name.
    static bool IsOutputTemporaryName(const std::string& name);
    // Makes the older tree under the folder, makes the folder the root and, for
    // a session number above 0, remembers it in "Session Cache". 0x88140118
    // (nothing changed) when the tree cannot be made; 0x88140113 for a cut path.
    static int32_t SetProjectCacheDirectory(int32_t sessionNumber, const CVsmFileLocator& folder);
    // Makes the root and the older tree in it; folders that exist are kept. 0,
    // or 0x88140118 at the first folder that cannot be made. An empty root
    // makes nothing.
    static int32_t CreateFolderTree(const std::string& root);
    // folder + "/" (unless empty or already there) + name, then "." (unless the
    // extension brings it) + extension when there is one.
    static std::string JoinPath(const std::string& folder, const std::string& name,
                                const std::string& extension = {});
    // Whether a file or folder exists at the path; one trailing "/" is
    // ignored, and "*" and "?" are plain characters.
    static bool PathExists(const std::string& path);
    static bool LocatorExists(const CVsmFileLocator& locator);
    // Whether the path names a plain file (no link) inside the cache root, the
    // links of its folders resolved; never with an empty root. Media another
    // program names must be the cache's own.
    static bool IsFileInCache(const std::string& path);
    // The same, answering the file's resolved path (empty when refused).
    static std::string FileInCache(const std::string& path);
    static bool FolderExists(const CVsmFileLocator& locator);
    // Free bytes for this user on the volume of the path (0 when unknown).
    static uint64_t GetDiskFreeSpace(const CVsmFileLocator& locator);
    static uint64_t GetCacheFreeDiskSpace();
    static uint64_t GetFreeDiskSpace(const CVsmFileLocator& locator);
    // Makes the folders between the root and the path's last "/" that do not
    // exist yet (the newer layout's are made on demand). Paths outside the root
    // are left alone. 0, or 0x88140118.
    static int32_t CreateCacheFoldersFor(const std::string& path);

    // Rendering locator files.
    // "%lx_%lx_%lx" of the id's third and fourth words and the stamp.
    static std::string MakeLocatorName(const CId& id, const struct tm& time);
    // Seconds, minutes, hours, months and years of the time folded into one
    // number; the day of the month does not count. 0 for null.
    static int32_t LocatorTimeStamp(const struct tm* time);
    static std::string MakeLocatorPath(const CId& id, const struct tm& time, RendStateType state);
    static std::string MakePostLocatorPath(const CId& id, const struct tm& time);
    static std::string GetLocatorFolder();
    static CVsmFileLocator GetLocatorPath(const CId& id, const struct tm& time,
                                          RendStateType state);
    // The locator in the locator file's text form, from the stream's start.
    static int32_t WriteLocator(std::ostream& out, const DataLocator& locator);
    // A locator from its text form; the data of memory media comes in a block
    // of VsmAllocate that the caller frees. 0x8804B004 for a malformed text.
    static int32_t ReadLocator(DataLocator* out, std::istream& in);
    // Whether the text reads whole as a locator of memory media, which names no
    // file. Locator text that comes from other users must pass this before the
    // cache keeps it: another medium would let them plant a path here.
    static bool IsMemoryMediaLocator(std::istream& in);
    // The same, giving what the text says (its bytes left unread): 0, or
    // 0x8804B004 when it does not read whole as memory media.
    static int32_t ReadMemoryMediaLocator(std::istream& in, DataLocator* out);
    static int32_t WriteLocatorFile(const CId& id, const struct tm& time,
                                    const DataLocator& locator, RendStateType state, bool ram);
    // A locator file counts for a key only when the date and time it holds are
    // the key's time; otherwise 0x8804B005, as when there is none.
    static int32_t ReadLocatorFile(const CId& id, const struct tm& time, DataLocator* out,
                                   RendStateType state);
    static int32_t ReadPostLocatorFile(const CId& id, const struct tm& time, DataLocator* out);
    static bool HasLocator(const CId& id, const struct tm& time, RendStateType state);
    // Whether the memory media's locator file of the key can be read.
    static bool HasPostLocator(const CId& id, const struct tm& time);
    // ReadLocatorFile without the memory media's bytes (data stays null), for
    // those who only compare locators.
    static int32_t ReadLocatorFileWithoutData(const CId& id, const struct tm& time,
                                              DataLocator* out, RendStateType state);
    static int32_t DeleteLocatorFile(const CId& id, const struct tm& time, RendStateType state,
                                     bool ram);

    // Media file names.
    // The target of a request in the cache; empty while there is no root.
    static CVsmFileLocator MakeMediaPath(const std::string& sourceName, RendClassType renderClass,
                                         RendStateType state, bool download);
    // The target of a request in a folder the caller names.
    static CVsmFileLocator MakeMediaPathIn(const std::string& sourceName,
                                           const CVsmFileLocator& folder, RendClassType renderClass,
                                           RendStateType state);
    // The first free path for the name and extension in the folder, kept to 31
    // characters of name and extension, numbered .1 to .999 when taken; past
    // those, the last numbered one, taken or not. A name of the cache's
    // temporaries (IsOutputTemporaryName) counts as taken, and is never the
    // answer: without another, the answer is empty.
    static CVsmFileLocator ShortenFileName(const std::string& folder, const std::string& name,
                                           const std::string& extension, RendClassType renderClass,
                                           RendStateType state);
    // The name a source file's media takes in a folder of ours: the text after
    // the last "/" or "\", without control characters and the nine characters
    // file names cannot hold; "media" when nothing but dots is left. A name
    // that begins as the cache's temporaries (".vsm-", ".media-") loses its
    // leading dot, so that no media made of it looks like one.
    static std::string ReduceSourceName(const std::string& sourceName);
    // True when the name holds none of \ / : * ? " < > |.
    static bool IsValidFileName(const std::string& name);

private:
    static int32_t RestoreProjectCacheFolderOnly(const CId& projectId, int32_t sessionNumber,
                                                 CVsmFileLocator& projectFolder);
};
