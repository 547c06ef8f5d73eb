#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDeliveryScript;

// What the delivery worker hands its results to: the delivery services take
// over the script of a pack or of a processed spool and hear how an unpack
// ended. The delivery services implement it; tests install a recording one.
class IDeliveryServices {
public:
    virtual ~IDeliveryServices() = default;

    // A pack finished: its script, the total bytes of what it lists, and the
    // worker start it came from (a start made since supersedes it).
    virtual void OnPackComplete(std::unique_ptr<CDeliveryScript> script, int64_t total,
                                uint64_t generation) = 0;
    // The pack of worker start `generation` is adding the file or folder
    // `name` (its last path component), for the user to see what it is doing.
    // Called on the worker thread, so it must not reach a window directly.
    virtual void OnPackingFile(const std::string& name, uint64_t generation) {
        (void)name;
        (void)generation;
    }
    // The pack of worker start `generation` was refused; text names the file
    // and why, in the user's words. Called on the worker thread.
    virtual void OnPackRefused(const std::string& text, uint64_t generation) {
        (void)text;
        (void)generation;
    }
    // The pack of worker start `generation` failed for want of room or of a
    // writable work folder, not for what was chosen; text says why.
    virtual void OnPackFailed(const std::string& text, uint64_t generation) {
        OnPackRefused(text, generation);
    }
    // The pack of worker start `generation` left out the symbolic link at
    // path: links are never followed nor delivered. Worker thread.
    virtual void OnPackingLeftOut(const std::string& path, uint64_t generation) {
        (void)path;
        (void)generation;
    }
    // A received spool was processed into its receiving script.
    virtual void OnScriptProcessed(std::unique_ptr<CDeliveryScript> script) = 0;
    // An unpack ended with result; skipped names the objects left out because
    // this platform cannot restore them (the unpack still succeeds). A failed
    // unpack may say what failed in failure, in the user's words.
    virtual int32_t OnUnpackComplete(int32_t result, const std::vector<std::string>& skipped,
                                     const std::string& failure) = 0;
    // The script step of a received spool failed with result (never a
    // cancel); failure says why, in the user's words. Worker thread.
    virtual void OnScriptFailed(int32_t result, const std::string& failure) {
        (void)result;
        (void)failure;
    }
    // The size of the delivery being received as the recipient was told it
    // (the room the download folder was checked for); an unpack that would
    // restore more is refused. Negative: none was announced.
    virtual int64_t GetAnnouncedSize() { return -1; }
    // Whether the folder the delivery is unpacked into was made by this
    // delivery (a single file may then take its place).
    virtual bool OwnsDownloadFolder() { return false; }

    // The registered receiver, or null. Registered before deliveries run.
    static IDeliveryServices* GetInstance();
    static void SetInstance(IDeliveryServices* services);
};
