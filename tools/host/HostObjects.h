#pragma once

#include "objectmodel/IVsmObject.h"
#include "tools/host/HostCommands.h"
#include "tools/host/HostRecord.h"

#include <map>
#include <memory>
#include <string>

// The stand-in host's project commands, made through public handles alone. A
// script names each handle it makes; wherever a command takes an object, a
// braced id works as well (a handle is made for it on first use).
//   project NAME                 CreateProject, a handle on it
//   new KIND NAME PARENT         a child of PARENT: arrangement, track, clip,
//                                clip-event, fade, cross-fade, asset, custom
//   handle NAME OBJECT [KIND]    a handle on an existing object; with a kind,
//                                made by that kind's typed operation
//   set OBJECT FIELD VALUE       name comment tempo length offset index
//                                duration timeline-in timeline-out data (hex)
//                                data-type asset-ref clip-ref in-event
//                                out-event custom-ref source (a file)
//                                folder (the project folder) data-kind
//                                post-flags (an asset's posted classes)
//   get OBJECT FIELD             name comment parent class tempo length data
//                                posted post-flags (an asset's)
//                                object-post-flags modified mine
//   walk OBJECT KIND             one walk of a child kind (assets clips
//                                arrangements customs tracks events
//                                cross-fades fades refs): ids, then the count
//   versions OBJECT              the later interface versions it answers
//   remove OBJECT                IVsmObject::Remove
//   forget OBJECT                deletes the handle
//   tree                         the active project, depth first: kinds,
//                                names, assets' formats and sizes
//   media ASSET [CLASS]          the local media: path and size per state
//   request-media ASSET [CLASS]  RequestMedia (class 1, the source, unless named)
//   compress|decompress ASSET CLASS  the request to the control application
//   delete-media ASSET CLASS STATE   DeleteLocalMedia
//   media-format ASSET CLASS STATE CHANNELS RATE BITS
//                                SetMediaFormat with that PCM audio format, as a
//                                host sets what it recorded
// Lines written: "handle NAME -" (the services made none), "project NAME ID", "new KIND NAME ID",
// "value OBJECT FIELD VALUE", "walk OBJECT KIND ID...", "count OBJECT KIND N", "versions OBJECT
// NAMES", "removed OBJECT", "tree DEPTH KIND ID NAME", "format ...",
// "media ASSET CLASS STATE SIZE PATH", "requested ASSET CLASS",
// "compress|decompress ASSET CLASS sent|nothing", "deleted-media ASSET CLASS STATE",
// "done media-format".
class HostObjects {
public:
    explicit HostObjects(HostRecord& record) : m_record(record) {}
    ~HostObjects();
    HostObjects(const HostObjects&) = delete;
    HostObjects& operator=(const HostObjects&) = delete;

    void AddCommands(HostCommandTable& table);
    // Drops every handle (before the services go).
    void Clear() { m_handles.clear(); }
    // The object's name read through a fresh handle, as a callback hook does:
    // "read ID NAME" or "read ID throw CLASS CODE".
    void Read(const CVesmarId& id);

private:
    IVsmObject& Object(const std::string& word);
    void Keep(const std::string& name, IVsmObject* handle);
    void New(const HostWords& words);
    void Set(const HostWords& words);
    void Get(const HostWords& words);
    void Walk(const HostWords& words);
    void Versions(const HostWords& words);
    void Tree();
    void TreeLine(int depth, const CVesmarId& id);
    void Formats(IVsmObject& asset, const std::string& idText);
    void Media(const HostWords& words);
    void RequestMedia(const HostWords& words);
    // compress|decompress ASSET CLASS: the asset's request to the control
    // application; its outcome arrives as a notification.
    void Render(const HostWords& words, bool compress);
    void SetAudioFormat(const HostWords& words);

    HostRecord& m_record;
    std::map<std::string, std::unique_ptr<IVsmObject>> m_handles;
};
