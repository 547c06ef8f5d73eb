/*
 * Turns callbacks into text, so that a test can compare a whole sequence of notifications with a
 * list of expected lines. Each override formats its arguments with Hex, Media, IdList or
 * std::to_string and passes them to Record with its own name. Record appends the line to calls and
 * then runs the test's hook, if one is set, so the hook already finds the current call at the end
 * of the list. The two compression failure callbacks also keep the exception object itself,
 * because the line holds just its error code.
 */
#pragma once

// A host for the library's command tests: every callback of the notification
// interfaces becomes one line ("OnLoggedOff bye"), and a test may act inside
// a callback (read the facade's state, delete the services).

#include "commands/IVsmDataNotifications.h"
#include "commands/IVsmNotifications.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace vsm::test {

class RecordingNotifications : public IVsmNotifications,
                               public IVsmNotifications2,
                               public IVsmNotifications3,
                               public IVsmNotifications4,
                               public IVsmDataNotifications {
public:
    // One entry per callback, in order of arrival: the callback's name, then a space and the
    // arguments if there are any.
    std::vector<std::string> calls;
    // Runs after a call was recorded, with its line.
    std::function<void(const std::string&)> inside;
    // The failures the media callbacks carried, in order.
    std::vector<CVsmNonFatalException> failures;

    // Error codes are written in hex, while counts, session ids and render classes are decimal;
    // expected lines have to follow the same split.
    void OnPostComplete(int32_t result) override { Record("OnPostComplete", Hex(result)); }
    // An empty reason gives the bare "OnLoggedOff" with no trailing space, as Record drops empty
    // arguments.
    void OnLoggedOff(const char* reason) override { Record("OnLoggedOff", reason); }
    void OnLoggedOn(int32_t reserved) override { Record("OnLoggedOn", std::to_string(reserved)); }
    void OnReserved() override { Record("OnReserved"); }
    void OnEnterSession() override { Record("OnEnterSession"); }
    void OnLeaveSession() override { Record("OnLeaveSession"); }
    void OnStudioProjectCreated() override { Record("OnStudioProjectCreated"); }
    void OnStudioProjectDeleted() override { Record("OnStudioProjectDeleted"); }
    void OnMediaDownloaded(const CVesmarId& asset, RendClassType renderClass) override {
        Record("OnMediaDownloaded", Media(asset, renderClass));
    }
    void OnMediaDownloadFailed(const CVesmarId& asset, RendClassType renderClass, int32_t error,
                               const char* text) override {
        // A null text becomes "(null)", which keeps it apart from an empty one; the empty one
        // leaves a trailing space after the code.
        Record("OnMediaDownloadFailed",
               Media(asset, renderClass) + " " + Hex(error) + " " + (text ? text : "(null)"));
    }
    void OnMediaCompressed(const CVesmarId& asset, RendClassType renderClass) override {
        Record("OnMediaCompressed", Media(asset, renderClass));
    }
    void OnMediaCompressFailed(const CVesmarId& asset, RendClassType renderClass,
                               const CVsmNonFatalException& failure) override {
        // Stored before Record runs, so that the hook can already read this failure as the last
        // element.
        failures.push_back(failure);
        Record("OnMediaCompressFailed",
               Media(asset, renderClass) + " " + Hex(failure.GetVsmErrorType()));
    }
    void OnMediaDecompressed(const CVesmarId& asset, RendClassType renderClass) override {
        Record("OnMediaDecompressed", Media(asset, renderClass));
    }
    void OnMediaDecompressFailed(const CVesmarId& asset, RendClassType renderClass,
                                 const CVsmNonFatalException& failure) override {
        failures.push_back(failure);
        Record("OnMediaDecompressFailed",
               Media(asset, renderClass) + " " + Hex(failure.GetVsmErrorType()));
    }

    void OnBeginDataNotifications(int32_t count) override {
        Record("OnBeginDataNotifications", std::to_string(count));
    }
    void OnEndDataNotifications() override { Record("OnEndDataNotifications"); }
    void OnSessionDownloadFailed(int32_t error) override {
        Record("OnSessionDownloadFailed", Hex(error));
    }

    // The locator's content is left out, so a test can check that the call came but not which file
    // it named.
    void OnFileLocator(CVsmFileLocator) override { Record("OnFileLocator"); }
    void OnSessionLoaded(IVsmSessionInfo* info) override {
        Record("OnSessionLoaded", info ? std::to_string(info->GetSessionId()) : "(null)");
    }
    void OnLoadSessionFailed(int32_t error) override { Record("OnLoadSessionFailed", Hex(error)); }
    void OnLoadSessionRequest(int32_t request) override {
        Record("OnLoadSessionRequest", std::to_string(request));
    }
    void OnPermissionsChanged(PermissionLevel level, int32_t user, int32_t session) override {
        // The order is level, user, session, all in decimal.
        Record("OnPermissionsChanged",
               std::to_string(level) + " " + std::to_string(user) + " " + std::to_string(session));
    }

    void OnOwnershipChanged(int32_t count, const CVesmarId* ids, const CVesmarId& owner) override {
        Record("OnOwnershipChanged", IdList(count, ids, owner));
    }
    void OnOwnershipRequested(int32_t count, const CVesmarId* ids,
                              const CVesmarId& requester) override {
        Record("OnOwnershipRequested", IdList(count, ids, requester));
    }

// The stringized name makes the recorded line match the overridden method exactly. The line then
// gives the object's id followed by its parent's.
#define VSM_RECORD_OBJECT_CALL(Name)                                                               \
    void Name(const CVesmarId& object, const CVesmarId& parent) override {                         \
        Record(#Name, std::string(object.ToString()) + " " + parent.ToString());                   \
    }
    VSM_RECORD_OBJECT_CALL(OnCreateProjectStart)
    VSM_RECORD_OBJECT_CALL(OnCreateProjectComplete)
    VSM_RECORD_OBJECT_CALL(OnUpdateProject)
    VSM_RECORD_OBJECT_CALL(OnDeleteProject)
    VSM_RECORD_OBJECT_CALL(OnCreateArrangement)
    VSM_RECORD_OBJECT_CALL(OnUpdateArrangement)
    VSM_RECORD_OBJECT_CALL(OnDeleteArrangement)
    VSM_RECORD_OBJECT_CALL(OnCreateCustomData)
    VSM_RECORD_OBJECT_CALL(OnUpdateCustomData)
    VSM_RECORD_OBJECT_CALL(OnDeleteCustomData)
    VSM_RECORD_OBJECT_CALL(OnCreateAsset)
    VSM_RECORD_OBJECT_CALL(OnUpdateAsset)
    VSM_RECORD_OBJECT_CALL(OnDeleteAsset)
    VSM_RECORD_OBJECT_CALL(OnCreateClip)
    VSM_RECORD_OBJECT_CALL(OnUpdateClip)
    VSM_RECORD_OBJECT_CALL(OnDeleteClip)
    VSM_RECORD_OBJECT_CALL(OnCreateTrack)
    VSM_RECORD_OBJECT_CALL(OnUpdateTrack)
    VSM_RECORD_OBJECT_CALL(OnDeleteTrack)
    VSM_RECORD_OBJECT_CALL(OnCreateClipEvent)
    VSM_RECORD_OBJECT_CALL(OnUpdateClipEvent)
    VSM_RECORD_OBJECT_CALL(OnDeleteClipEvent)
#undef VSM_RECORD_OBJECT_CALL
    void OnAssetNewRendering(const CVesmarId& asset, RendClassType renderClass) override {
        Record("OnAssetNewRendering", Media(asset, renderClass));
    }
    void OnAssetMediaAvailable(const CVesmarId& asset, RendClassType renderClass) override {
        Record("OnAssetMediaAvailable", Media(asset, renderClass));
    }

    // The cast to unsigned makes negative codes print as their 32-bit pattern: -1 gives "ffffffff"
    // and 10 gives "a", without prefix or padding. It is public so that tests can build expected
    // lines with it.
    static std::string Hex(int32_t code) {
        std::ostringstream text;
        text << std::hex << static_cast<uint32_t>(code);
        return text.str();
    }

private:
    void Record(const std::string& name, const std::string& arguments = std::string()) {
        const std::string line = arguments.empty() ? name : name + " " + arguments;
        calls.push_back(line);
        // The hook gets the local string and not the element in calls, so it may clear or extend
        // calls without invalidating its argument. Nothing in the recorder is touched after it
        // returns.
        if (inside)
            inside(line);
    }
    static std::string Media(const CVesmarId& asset, RendClassType renderClass) {
        return std::string(asset.ToString()) + " " + std::to_string(renderClass);
    }
    // Two ids a and b with user u give "2 a b u". With a count of 0 the array is never read, and
    // the line is "0 u".
    static std::string IdList(int32_t count, const CVesmarId* ids, const CVesmarId& user) {
        std::string text = std::to_string(count);
        for (int32_t i = 0; i < count; ++i)
            text += std::string(" ") + ids[i].ToString();
        return text + " " + user.ToString();
    }
};

} // namespace vsm::test
