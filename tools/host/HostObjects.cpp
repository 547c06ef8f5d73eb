/*
 * Implements the script commands that create, change, read and list the objects of a project tree
 * through the library's interfaces. AddCommands puts each command in the shared table; a command
 * finds its target by handle name or braced id through Object, narrows it to the interface it
 * needs with As or Version, and most write their result as a line of the record. Handles live in
 * m_handles under the script's names and belong to that map, while Read and TreeLine use
 * short-lived handles of their own. A wrong kind, field or name is thrown as
 * std::invalid_argument, whereas library failures are turned into record text only in Read and
 * Formats.
 */
#include "tools/host/HostObjects.h"

#include "apps/VesmarAPI.h"
#include "foundation/DataKinds.h"
#include "foundation/InterfaceIds.h"
#include "foundation/Memory.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/VsmAudioFormat.h"
#include "objectmodel/IVsmArrangement.h"
#include "objectmodel/IVsmAsset.h"
#include "objectmodel/IVsmClip.h"
#include "objectmodel/IVsmClipEvent.h"
#include "objectmodel/IVsmCrossFade.h"
#include "objectmodel/IVsmCustomObject.h"
#include "objectmodel/IVsmFade.h"
#include "objectmodel/IVsmProject.h"
#include "objectmodel/IVsmTrack.h"
#include "tools/host/HostText.h"
#include "tools/script/ScriptLine.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

using vsm::tools::ParseInt32;
using vsm::tools::PercentEncode;

// The kinds of the project tree by their public class ids.
struct Kind {
    const char* name;
    const CVesmarId& classId;
};

const Kind kKinds[] = {
    {"project", CLSID_VESMAR_PROJECT},       {"arrangement", CLSID_VESMAR_ARRANGEMENT},
    {"track", CLSID_VESMAR_TRACK},           {"clip", CLSID_VESMAR_CLIP},
    {"clip-event", CLSID_VESMAR_CLIP_EVENT}, {"fade", CLSID_VESMAR_FADE},
    {"cross-fade", CLSID_VESMAR_CROSS_FADE}, {"asset", CLSID_VESMAR_ASSET},
    {"custom", CLSID_VESMAR_CUSTOM},         {"rendering", CLSID_VESMAR_RENDERING},
};

// A class outside the table is shown by its id text, so a record line still has one word in that
// place.
std::string KindName(const CVesmarId& classId) {
    for (const Kind& kind : kKinds)
        if (kind.classId == classId)
            return kind.name;
    return classId.ToString();
}

// The handle as the interface a command needs; a handle of another kind is a
// script error.
template <typename Interface> Interface& As(IVsmObject& object, const char* what) {
    // The reference points into the same object as the handle, so it is good only as long as the
    // handle is kept.
    auto* typed = dynamic_cast<Interface*>(&object);
    if (!typed)
        throw std::invalid_argument(std::string("the object is no ") + what);
    return *typed;
}

// The cast from the query's result is unchecked, so the interface type and the iid must name the
// same interface; a wrong pair would compile and misbehave at run time. A null answer means that
// the object does not offer the interface.
template <typename Interface> Interface& Version(IVsmObject& object, const CVesmarId& iid) {
    auto* version = static_cast<Interface*>(object.QueryVsmInterface(iid));
    if (!version)
        throw std::invalid_argument("the object lacks the interface " +
                                    std::string(iid.ToString()));
    return *version;
}

// Takes over a text the library allocated: the holder releases it when the function ends, after
// the returned string has copied it. A null text becomes an empty string.
std::string TakeText(char* text) {
    const CVsmAllocHolder holder(text);
    return text ? text : "";
}

// Unlike a key left out of a stub script, an empty word gets no special treatment here: whatever
// FromString refuses is an error.
CVesmarId ParseId(const std::string& word) {
    CVesmarId id;
    if (!id.FromString(word.c_str()))
        throw std::invalid_argument("not an identifier: " + word);
    return id;
}

// One walk of a child kind: first, next until the null id, and the count.
struct Walker {
    std::function<CVesmarId()> first;
    std::function<CVesmarId()> next;
    std::function<int32_t()> count;
};

// The walk's name decides which interface the object must have: "tracks" on a project throws "the
// object is no arrangement". Cross-fades and fades are reached through the later interface
// versions, so they are asked for by iid rather than by cast.
Walker WalkerOf(IVsmObject& object, const std::string& kind) {
    if (kind == "assets") {
        auto& project = As<IVsmProject>(object, "project");
        return {[&] { return project.GetFirstAssetId(); }, [&] { return project.GetNextAssetId(); },
                [&] { return project.GetNumberOfAssets(); }};
    }
    if (kind == "clips") {
        auto& project = As<IVsmProject>(object, "project");
        return {[&] { return project.GetFirstClipId(); }, [&] { return project.GetNextClipId(); },
                [&] { return project.GetNumberOfClips(); }};
    }
    if (kind == "arrangements") {
        auto& project = As<IVsmProject>(object, "project");
        return {[&] { return project.GetFirstArrangementId(); },
                [&] { return project.GetNextArrangementId(); },
                [&] { return project.GetNumberOfArrangements(); }};
    }
    if (kind == "customs") {
        auto& project = As<IVsmProject>(object, "project");
        return {[&] { return project.GetFirstCustomObjectId(); },
                [&] { return project.GetNextCustomObjectId(); },
                [&] { return project.GetNumberOfCustomObjects(); }};
    }
    if (kind == "tracks") {
        auto& arrangement = As<IVsmArrangement>(object, "arrangement");
        return {[&] { return arrangement.GetFirstTrackId(); },
                [&] { return arrangement.GetNextTrackId(); },
                [&] { return arrangement.GetNumberOfTracks(); }};
    }
    if (kind == "events") {
        auto& track = As<IVsmTrack>(object, "track");
        return {[&] { return track.GetFirstEventId(); }, [&] { return track.GetNextEventId(); },
                [&] { return track.GetNumberOfEvents(); }};
    }
    if (kind == "cross-fades") {
        auto& track = Version<IVsmTrack2>(object, IID_VESMAR_TRACK2);
        return {[&] { return track.GetFirstCrossFadeId(); },
                [&] { return track.GetNextCrossFadeId(); },
                [&] { return track.GetNumberOfCrossFades(); }};
    }
    if (kind == "fades") {
        auto& event = Version<IVsmClipEvent2>(object, IID_VESMAR_CLIPEVENT2);
        return {[&] { return event.GetFirstFadeId(); }, [&] { return event.GetNextFadeId(); },
                [&] { return event.GetNumberOfFades(); }};
    }
    // References to custom objects belong to the base interface, so this walk works on an object
    // of any kind.
    if (kind == "refs")
        return {[&] { return object.GetFirstCustomObjectRefId(); },
                [&] { return object.GetNextCustomObjectRefId(); },
                [&] { return object.GetNumberOfCustomObjectRefs(); }};
    throw std::invalid_argument("no walk of " + kind);
}

// The ids of one walk, stopping at the null id.
std::vector<CVesmarId> WalkIds(const Walker& walker) {
    // The ids are gathered completely before a caller uses them, so opening or walking the
    // children cannot upset the position of the walk under way.
    std::vector<CVesmarId> ids;
    for (CVesmarId id = walker.first(); !!id; id = walker.next())
        ids.push_back(id);
    return ids;
}

// The child walks of a kind, in the order the tree shows them.
std::vector<std::string> ChildWalks(const CVesmarId& classId) {
    // Kinds not named here end a branch of the tree. The "refs" walk is left out, since it follows
    // references rather than children; a custom object shows up under its project instead.
    if (classId == CLSID_VESMAR_PROJECT)
        return {"arrangements", "clips", "assets", "customs"};
    if (classId == CLSID_VESMAR_ARRANGEMENT)
        return {"tracks"};
    if (classId == CLSID_VESMAR_TRACK)
        return {"events", "cross-fades"};
    if (classId == CLSID_VESMAR_CLIP_EVENT)
        return {"fades"};
    return {};
}

// A handle of the kind named, whatever the object's class, through the
// services' typed operations.
IVsmObject* TypedHandle(const std::string& kind, const CVesmarId& id) {
    // Fades, cross-fades and renderings have no typed operation here and end in the error below,
    // though the untyped form of "handle" can still be used for them.
    IVsmServices& services = RequireServices();
    if (kind == "project")
        return services.CreateProjectInterface(id);
    if (kind == "arrangement")
        return services.CreateArrangementInterface(id);
    if (kind == "track")
        return services.CreateTrackInterface(id);
    if (kind == "clip")
        return services.CreateClipInterface(id);
    if (kind == "clip-event")
        return services.CreateClipEventInterface(id);
    if (kind == "asset")
        return services.CreateAssetInterface(id);
    if (kind == "custom")
        return services.CreateCustomObjectInterface(id);
    throw std::invalid_argument("no handle kind " + kind);
}

} // namespace

HostObjects::~HostObjects() = default;

// The number beside each command is the least count of words after its name, so words[1] up to
// that number can be read unchecked; further words are optional and tested by size. "handle" needs
// 2, for instance, and looks at words[3] only when there are more than 3 words in all. The
// functions capture this object, so the table must not be run after it is gone.
void HostObjects::AddCommands(HostCommandTable& table) {
    table["project"] = {1, [this](const HostWords& words) {
                            const CVesmarId id = RequireServices().CreateProject();
                            // If the services give no handle for the new project, Keep writes
                            // "handle NAME -" first and the "project" line with the id still
                            // follows.
                            Keep(words[1], RequireServices().CreateProjectInterface(id));
                            m_record.Line("project " + words[1] + " " + id.ToString());
                        }};
    table["new"] = {3, [this](const HostWords& words) { New(words); }};
    table["handle"] = {2, [this](const HostWords& words) {
                           // The id is copied out before Keep replaces anything, so a script may
                           // reuse the same name for the old and the new handle.
                           const CVesmarId id = Object(words[2]).GetObjectId();
                           Keep(words[1], words.size() > 3
                                              ? TypedHandle(words[3], id)
                                              : RequireServices().CreateVsmInterface(id));
                       }};
    table["set"] = {3, [this](const HostWords& words) { Set(words); }};
    table["get"] = {2, [this](const HostWords& words) { Get(words); }};
    table["walk"] = {2, [this](const HostWords& words) { Walk(words); }};
    table["versions"] = {1, [this](const HostWords& words) { Versions(words); }};
    // Removes the object but leaves its handle under the name, so a script can go on to see how a
    // handle to a removed object behaves; "forget" is what drops the handle.
    table["remove"] = {1, [this](const HostWords& words) {
                           Object(words[1]).Remove();
                           m_record.Line("removed " + words[1]);
                       }};
    // Erasing a name that is not there does nothing, and no line is recorded either way.
    table["forget"] = {1, [this](const HostWords& words) { m_handles.erase(words[1]); }};
    table["tree"] = {0, [this](const HostWords&) { Tree(); }};
    table["media"] = {1, [this](const HostWords& words) { Media(words); }};
    table["request-media"] = {1, [this](const HostWords& words) { RequestMedia(words); }};
    table["compress"] = {2, [this](const HostWords& words) { Render(words, true); }};
    table["decompress"] = {2, [this](const HostWords& words) { Render(words, false); }};
    table["delete-media"] = {3, [this](const HostWords& words) {
                                 As<IVsmAsset>(Object(words[1]), "asset")
                                     .DeleteLocalMedia(ParseInt32(words[2]), ParseInt32(words[3]));
                                 m_record.Line("deleted-media " + words[1] + " " + words[2] + " " +
                                               words[3]);
                             }};
    table["media-format"] = {6, [this](const HostWords& words) { SetAudioFormat(words); }};
}

// A kept handle comes first, whatever its name looks like. Otherwise the word must be a braced id,
// and the handle made for it is kept under that id text, so later commands with the same text
// share one handle. The reference stays good until that name is replaced or forgotten.
IVsmObject& HostObjects::Object(const std::string& word) {
    const auto found = m_handles.find(word);
    if (found != m_handles.end())
        return *found->second;
    // The test for an empty word comes first because front() needs at least one character.
    if (word.empty() || word.front() != '{')
        throw std::invalid_argument("no handle named " + word);
    Keep(word, RequireServices().CreateVsmInterface(ParseId(word)));
    // Looked up again because Keep drops the name when the services return null; the record then
    // has "handle ID -" before this error is thrown.
    const auto made = m_handles.find(word);
    if (made == m_handles.end())
        throw std::invalid_argument("no object " + word);
    return *made->second;
}

// Takes ownership of the handle and releases the one kept under the name before. A null handle
// also clears the name, so that a later command cannot reach the old object by mistake.
void HostObjects::Keep(const std::string& name, IVsmObject* handle) {
    if (!handle) {
        m_handles.erase(name);
        m_record.Line("handle " + name + " -");
        return;
    }
    m_handles[name].reset(handle);
}

// The words are the kind, the name for the new handle and the parent. The kind fixes which
// interface the parent must have, as in "new track t1 a1", where a1 has to be an arrangement.
void HostObjects::New(const HostWords& words) {
    const std::string& kind = words[1];
    IVsmObject& parent = Object(words[3]);
    CVesmarId id;
    if (kind == "arrangement")
        id = As<IVsmProject>(parent, "project").CreateArrangement();
    else if (kind == "clip")
        id = As<IVsmProject>(parent, "project").CreateClip();
    else if (kind == "asset")
        id = As<IVsmProject>(parent, "project").CreateAsset();
    else if (kind == "custom")
        id = As<IVsmProject>(parent, "project").CreateCustomObject();
    else if (kind == "track")
        id = As<IVsmArrangement>(parent, "arrangement").CreateTrack();
    else if (kind == "clip-event")
        id = As<IVsmTrack>(parent, "track").CreateClipEvent();
    else if (kind == "cross-fade")
        id = Version<IVsmTrack2>(parent, IID_VESMAR_TRACK2).CreateCrossFade();
    else if (kind == "fade")
        id = Version<IVsmClipEvent2>(parent, IID_VESMAR_CLIPEVENT2).CreateFade();
    else
        throw std::invalid_argument("no object kind " + kind);
    // The parent is not used from here on, so the new handle may take over the parent's own name.
    Keep(words[2], RequireServices().CreateVsmInterface(id));
    m_record.Line("new " + kind + " " + words[2] + " " + id.ToString());
}

// The value is percent-decoded once for all fields, so a name can carry spaces although the script
// is split into words. Success writes no line to the record; a script checks the outcome with
// "get".
void HostObjects::Set(const HostWords& words) {
    IVsmObject& object = Object(words[1]);
    const std::string& field = words[2];
    const std::string value = vsm::tools::PercentDecode(words[3]);
    // A function rather than a value, so that the text is parsed as a number only by the fields
    // that need one and a name such as "Intro" does not fail.
    auto number = [&value] { return ParseInt32(value); };
    // Accepts the target of a reference as a braced id or as the name of a kept handle. A braced
    // id is passed on without opening the object, so a reference to something that does not exist
    // can be set as well.
    auto reference = [this, &value] {
        return value.front() == '{' ? ParseId(value) : Object(value).GetObjectId();
    };
    if (field == "name") {
        object.SetName(value.c_str());
    } else if (field == "comment") {
        object.SetComment(value.c_str());
    } else if (field == "tempo") {
        As<IVsmArrangement>(object, "arrangement").SetTempo(number());
    } else if (field == "length") {
        As<IVsmClip>(object, "clip").SetLength(number());
    } else if (field == "offset") {
        // Clips and events each have a start offset but are reached through separate interfaces,
        // so the event is tried first and the clip is the fallback whose failure gives the error
        // for both.
        if (auto* event = dynamic_cast<IVsmEvent*>(&object))
            event->SetStartOffset(number());
        else
            As<IVsmClip>(object, "clip or event").SetStartOffset(number());
    } else if (field == "index") {
        As<IVsmTrack>(object, "track").SetIndex(number());
    } else if (field == "duration") {
        As<IVsmFade>(object, "fade").SetDuration(number());
    } else if (field == "timeline-in") {
        As<IVsmCrossFade>(object, "cross-fade").SetTimelineIn(number());
    } else if (field == "timeline-out") {
        As<IVsmCrossFade>(object, "cross-fade").SetTimelineOut(number());
    } else if (field == "data" || field == "data-type") {
        // Project objects and custom objects share the five data operations
        // without sharing an interface.
        const std::string bytes = field == "data" ? vsm::tools::HexDecode(value) : std::string();
        if (auto* custom = dynamic_cast<IVsmCustomObject*>(&object)) {
            if (field == "data")
                custom->SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
            else
                custom->SetDataType(ParseId(value));
        } else {
            auto& extendable = As<IVsmExtendableObject>(object, "extendable object");
            if (field == "data")
                extendable.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
            else
                extendable.SetDataType(ParseId(value));
        }
    } else if (field == "data-kind") {
        // The two words are shorthand for the known kinds; other text must be an id, so "video" is
        // refused as "not an identifier: video".
        const CVesmarId kind = value == "audio"  ? DATAKIND_VESMAR_AUDIO
                               : value == "midi" ? DATAKIND_VESMAR_MIDI
                                                 : ParseId(value);
        // Three interfaces offer this operation, so they are tried in turn and only the last
        // attempt throws.
        if (auto* asset = dynamic_cast<IVsmAsset*>(&object))
            asset->SetDataKind(kind);
        else if (auto* event = dynamic_cast<IVsmEvent*>(&object))
            event->SetDataKind(kind);
        else
            As<IVsmTrack>(object, "asset, event or track").SetDataKind(kind);
    } else if (field == "asset-ref") {
        As<IVsmClip>(object, "clip").SetAssetRefId(reference());
    } else if (field == "clip-ref") {
        As<IVsmClipEvent>(object, "clip event").SetClipRefId(reference());
    } else if (field == "in-event") {
        As<IVsmCrossFade>(object, "cross-fade").SetInClipEventRefId(reference());
    } else if (field == "out-event") {
        As<IVsmCrossFade>(object, "cross-fade").SetOutClipEventRefId(reference());
    } else if (field == "custom-ref") {
        object.AddCustomObjectRef(reference());
    } else if (field == "post-flags") {
        As<IVsmAsset>(object, "asset").SetPostFlags(number());
    } else if (field == "source") {
        As<IVsmAsset>(object, "asset").SetSourceMedia(CVsmFileLocator(value.c_str()));
    } else if (field == "folder") {
        As<IVsmProject>(object, "project").SetProjectFolder(CVsmFileLocator(value.c_str()));
    } else {
        throw std::invalid_argument("no field " + field);
    }
}

// Writes "value NAME FIELD VALUE". Texts are percent-encoded so that a name with spaces stays one
// word in the record.
void HostObjects::Get(const HostWords& words) {
    IVsmObject& object = Object(words[1]);
    const std::string& field = words[2];
    std::string value;
    if (field == "name") {
        value = PercentEncode(TakeText(object.GetNameCopy()));
    } else if (field == "comment") {
        value = PercentEncode(TakeText(object.GetCommentCopy()));
    } else if (field == "parent") {
        value = object.GetParentId().ToString();
    } else if (field == "class") {
        value = KindName(object.GetClassId());
    } else if (field == "tempo") {
        value = std::to_string(As<IVsmArrangement>(object, "arrangement").GetTempo());
    } else if (field == "length") {
        value = std::to_string(As<IVsmClip>(object, "clip").GetLength());
    } else if (field == "data") {
        int32_t size = 0;
        if (auto* custom = dynamic_cast<IVsmCustomObject*>(&object)) {
            // The buffer is sized from GetDataSize and then cut to the length that size holds
            // after GetData, so no filler zeros reach the record. Three bytes come out as six hex
            // digits.
            std::string bytes(static_cast<size_t>(custom->GetDataSize()), '\0');
            size = static_cast<int32_t>(bytes.size());
            custom->GetData(bytes.data(), size);
            value = vsm::tools::HexEncode(bytes.substr(0, static_cast<size_t>(size)));
        } else {
            auto& extendable = As<IVsmExtendableObject>(object, "extendable object");
            std::string bytes(static_cast<size_t>(extendable.GetDataSize()), '\0');
            size = static_cast<int32_t>(bytes.size());
            extendable.GetData(bytes.data(), size);
            value = vsm::tools::HexEncode(bytes.substr(0, static_cast<size_t>(size)));
        }
        // Empty data is shown as "-", so that the line keeps its last word.
        if (value.empty())
            value = "-";
    } else if (field == "posted") {
        value = Version<IVsmObject2>(object, IID_VESMAR_OBJECT2).HasBeenPosted() ? "1" : "0";
    } else if (field == "post-flags") {
        value = HexCode(As<IVsmAsset>(object, "asset").GetPostFlags());
    } else if (field == "object-post-flags") {
        value = HexCode(Version<IVsmObject2>(object, IID_VESMAR_OBJECT2).GetPostFlags());
    } else if (field == "modified") {
        value = object.IsModified(true) ? "1" : "0";
    } else if (field == "mine") {
        value = object.IsMine() ? "1" : "0";
    } else {
        throw std::invalid_argument("no field " + field);
    }
    m_record.Line("value " + words[1] + " " + field + " " + value);
}

// Writes the ids and the library's own count on separate lines, without comparing them, so a test
// can notice when the two disagree. An empty walk still gives both lines, the first without ids.
void HostObjects::Walk(const HostWords& words) {
    IVsmObject& object = Object(words[1]);
    const Walker walker = WalkerOf(object, words[2]);
    std::string line = "walk " + words[1] + " " + words[2];
    for (const CVesmarId& id : WalkIds(walker))
        line += std::string(" ") + id.ToString();
    m_record.Line(line);
    m_record.Line("count " + words[1] + " " + words[2] + " " + std::to_string(walker.count()));
}

// Asks for each interface only to see whether the answer is null; the names come out in the
// table's order, not in one the object chooses.
void HostObjects::Versions(const HostWords& words) {
    IVsmObject& object = Object(words[1]);
    struct Named {
        const char* name;
        const CVesmarId& iid;
    };
    const Named versions[] = {{"object2", IID_VESMAR_OBJECT2},
                              {"asset2", IID_VESMAR_ASSET2},
                              {"asset3", IID_VESMAR_ASSET3},
                              {"track2", IID_VESMAR_TRACK2},
                              {"clipevent2", IID_VESMAR_CLIPEVENT2}};
    std::string line = "versions " + words[1];
    for (const Named& version : versions)
        if (object.QueryVsmInterface(version.iid))
            line += std::string(" ") + version.name;
    m_record.Line(line);
}

// Opens a fresh handle for a single reading and releases it on return, leaving the script's named
// handles alone. The outcome is one line: the name, "-" when there is no handle, or "throw" with
// the failure.
void HostObjects::Read(const CVesmarId& id) {
    const std::string prefix = std::string("read ") + id.ToString() + " ";
    try {
        const std::unique_ptr<IVsmObject> handle(RequireServices().CreateVsmInterface(id));
        if (!handle) {
            m_record.Line(prefix + "-");
            return;
        }
        m_record.Line(prefix + PercentEncode(TakeText(handle->GetNameCopy())));
    } catch (const CVsmException& failure) {
        m_record.Line(prefix + "throw " + ExceptionText(failure));
    }
}

void HostObjects::Tree() {
    IVsmServices& services = RequireServices();
    // The studio project is preferred, and the local one is listed only when there is no studio
    // project. With neither, the "-" line tells an absent project from a command that never ran.
    CVesmarId project = services.GetStudioProjectId();
    if (!project)
        project = services.GetLocalProjectId();
    if (!project) {
        m_record.Line("tree -");
        return;
    }
    TreeLine(0, project);
}

// Prints an object before its children, one level deeper each: a project at 0, its arrangement at
// 1, a track at 2, a clip event at 3 and a fade at 4. The handle stays open while the children are
// printed, since the walks work on it. An id that yields no handle is passed over without a line,
// together with all below it.
void HostObjects::TreeLine(int depth, const CVesmarId& id) {
    const std::unique_ptr<IVsmObject> handle(RequireServices().CreateVsmInterface(id));
    if (!handle)
        return;
    const CVesmarId classId = handle->GetClassId();
    m_record.Line("tree " + std::to_string(depth) + " " + KindName(classId) + " " + id.ToString() +
                  " " + PercentEncode(TakeText(handle->GetNameCopy())));
    if (classId == CLSID_VESMAR_ASSET)
        Formats(*handle, id.ToString());
    for (const std::string& walk : ChildWalks(classId))
        for (const CVesmarId& child : WalkIds(WalkerOf(*handle, walk)))
            TreeLine(depth + 1, child);
}

// Writes one line for each state of each rendering the asset has, so a class with a rendering
// gives two lines. Failures are written into the line instead of being thrown, so one missing
// format does not cut the tree short.
void HostObjects::Formats(IVsmObject& object, const std::string& idText) {
    auto& asset = As<IVsmAsset>(object, "asset");
    // The loop counts through the class values from source to lossless with both ends included, so
    // it relies on their numeric order.
    for (RendClassType renderClass = ASSET_SOURCE_REND_CLASS;
         renderClass <= ASSET_NO_LOSS_REND_CLASS; ++renderClass) {
        if (!asset.HasRendering(renderClass))
            continue;
        for (RendStateType state : {ASSET_COMPRESSED_REND_STATE, ASSET_DECOMPRESSED_REND_STATE}) {
            std::string line = "format " + idText + " " + std::to_string(renderClass) + " " +
                               std::to_string(state);
            // The first call tells the format's length.
            int32_t size = static_cast<int32_t>(CVsmMediaFormat::kFormatHeaderSize);
            // The block comes from CVsmMediaFormat::New with a size of its own, so it must go back
            // through Delete; the custom deleter sees to that on the exception paths too.
            std::unique_ptr<CVsmMediaFormat, void (*)(CVsmMediaFormat*)> format(
                CVsmMediaFormat::New(CVsmMediaFormat::kFormatHeaderSize),
                [](CVsmMediaFormat* block) { CVsmMediaFormat::Delete(block); });
            try {
                try {
                    asset.GetMediaFormat(renderClass, state, format.get(), size);
                } catch (const CVsmException&) {
                    // A size still no larger than the header means the call failed for some reason
                    // other than a short block, so the exception goes on to the outer handler.
                    // Otherwise size holds the length needed, and the second call gets a block
                    // that large.
                    if (size <= static_cast<int32_t>(CVsmMediaFormat::kFormatHeaderSize))
                        throw;
                    format.reset(CVsmMediaFormat::New(static_cast<uint32_t>(size)));
                    asset.GetMediaFormat(renderClass, state, format.get(), size);
                }
                // The data kind is checked before the cast, because only an audio format has the
                // channel, rate and bit fields read here.
                if (format->GetDataKind() == DATAKIND_VESMAR_AUDIO) {
                    const auto* audio = static_cast<const CVsmAudioFormat*>(format.get());
                    line += " audio " + std::to_string(audio->GetChannels()) + " " +
                            std::to_string(audio->GetSampleRate()) + " " +
                            std::to_string(audio->GetBitsPerSample());
                } else {
                    line += std::string(" kind ") + format->GetDataKind().ToString();
                }
            } catch (const CVsmException& failure) {
                line += " throw " + ExceptionText(failure);
            }
            // The size has its own try, so it is still reported when the format failed; a line can
            // hold "throw" for the format and a number after "size".
            try {
                line += " size " + std::to_string(asset.GetMediaSize(renderClass, state));
            } catch (const CVsmException& failure) {
                line += " size throw " + ExceptionText(failure);
            }
            m_record.Line(line);
        }
    }
}

// Writes a line only for the states whose media is local, so the command may leave no line at all.
// Without a class word the source rendering is meant.
void HostObjects::Media(const HostWords& words) {
    auto& asset = As<IVsmAsset>(Object(words[1]), "asset");
    const RendClassType renderClass =
        words.size() > 2 ? ParseInt32(words[2]) : ASSET_SOURCE_REND_CLASS;
    for (RendStateType state : {ASSET_COMPRESSED_REND_STATE, ASSET_DECOMPRESSED_REND_STATE}) {
        if (!asset.IsMediaLocal(renderClass, state))
            continue;
        const CVsmFileLocator file = asset.GetMedia(renderClass, state);
        m_record.Line("media " + words[1] + " " + std::to_string(renderClass) + " " +
                      std::to_string(state) + " " +
                      std::to_string(asset.GetMediaSize(renderClass, state)) + " " +
                      PercentEncode(file.GetPath()));
    }
}

// The words after the object are the rendering class, the state, the channels, the sample rate and
// the bits per sample. The three audio numbers are checked before the asset is changed.
void HostObjects::SetAudioFormat(const HostWords& words) {
    auto& asset = As<IVsmAsset>(Object(words[1]), "asset");
    const int32_t channels = ParseInt32(words[4]);
    const int32_t sampleRate = ParseInt32(words[5]);
    const int32_t bits = ParseInt32(words[6]);
    // The upper bounds keep channels and bits within the 16-bit fields they are cast to below, and
    // the test for whole bytes keeps bits / 8 from losing a remainder: 12 bits is refused, 24 is
    // taken as 3 bytes.
    if (channels <= 0 || channels > UINT16_MAX || sampleRate <= 0 || bits <= 0 || bits % 8 != 0 ||
        bits > UINT16_MAX)
        throw std::invalid_argument("media-format needs channels, a rate and whole bytes");
    // What a WAVE's PCM format chunk derives from the three.
    const uint32_t frameBytes = static_cast<uint32_t>(channels) * static_cast<uint32_t>(bits / 8);
    CVsmAudioFormat format;
    format.SetChannels(static_cast<uint16_t>(channels));
    format.SetSampleRate(static_cast<uint32_t>(sampleRate));
    format.SetBitsPerSample(static_cast<uint16_t>(bits));
    format.SetBlockAlign(static_cast<uint16_t>(frameBytes));
    format.SetBytesPerSecond(static_cast<uint32_t>(sampleRate) * frameBytes);
    asset.SetMediaFormat(ParseInt32(words[2]), ParseInt32(words[3]), format);
    m_record.Line("done media-format");
}

void HostObjects::RequestMedia(const HostWords& words) {
    auto& asset = As<IVsmAsset>(Object(words[1]), "asset");
    const RendClassType renderClass =
        words.size() > 2 ? ParseInt32(words[2]) : ASSET_SOURCE_REND_CLASS;
    // The line after this call says only that the request was accepted without an exception, not
    // that the media has arrived.
    asset.RequestMedia(renderClass);
    m_record.Line("requested " + words[1] + " " + std::to_string(renderClass));
}

// Serves both directions, since they differ only in the call and the word recorded. A false answer
// is no error: it is recorded as "nothing" where a true one gives "sent".
void HostObjects::Render(const HostWords& words, bool compress) {
    auto& asset = As<IVsmAsset>(Object(words[1]), "asset");
    const RendClassType renderClass = ParseInt32(words[2]);
    const bool sent =
        compress ? asset.CompressMedia(renderClass) : asset.DecompressMedia(renderClass);
    m_record.Line(std::string(compress ? "compress " : "decompress ") + words[1] + " " +
                  std::to_string(renderClass) + (sent ? " sent" : " nothing"));
}
