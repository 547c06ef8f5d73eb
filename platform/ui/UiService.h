#pragma once

#include <optional>
#include <string>

// Message boxes, questions and file and folder choices: every window of the
// control application asks the user through this one service, so that tests
// answer in its place and the headless shell in its own way. Used on the
// user-interface thread only.
namespace vsm::platform::ui {

enum class BoxIcon { None, Information, Warning, Exclamation, Error, Question };
// YesNoDefaultNo: Return answers No, for a question whose Yes gives
// something up.
enum class BoxChoice { Ok, OkCancel, YesNo, YesNoDefaultNo, YesNoCancel };
enum class BoxReply { Ok, Cancel, Yes, No };

// A save dialog: caption, suggested file name, filter ("Text Files (*.txt)")
// and the extension added to a name without one.
struct SaveFileRequest {
    std::string caption;
    std::string suggestedName;
    std::string filter;
    std::string defaultSuffix;
};

class IUiService {
public:
    virtual ~IUiService() = default;

    // A box with OK; no caption when empty.
    virtual void Tell(const std::string& text, const std::string& caption, BoxIcon icon) = 0;
    virtual BoxReply Ask(const std::string& text, const std::string& caption, BoxChoice choice,
                         BoxIcon icon) = 0;
    // The chosen path; nothing when the user cancelled.
    virtual std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) = 0;
    virtual std::optional<std::string> ChooseFolder(const std::string& caption,
                                                    const std::string& start) = 0;
};

// The service in use: the Qt one unless a test or the headless shell set
// another. Setting null goes back to the Qt one.
IUiService& uiService();
void setUiService(IUiService* service);

} // namespace vsm::platform::ui
