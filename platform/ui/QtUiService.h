#pragma once

#include "platform/ui/UiService.h"

// The user-interface service with Qt's boxes and dialogs, owned by the active
// window.
namespace vsm::platform::ui {

class QtUiService final : public IUiService {
public:
    void Tell(const std::string& text, const std::string& caption, BoxIcon icon) override;
    BoxReply Ask(const std::string& text, const std::string& caption, BoxChoice choice,
                 BoxIcon icon) override;
    std::optional<std::string> ChooseSaveFile(const SaveFileRequest& request) override;
    std::optional<std::string> ChooseFolder(const std::string& caption,
                                            const std::string& start) override;
};

} // namespace vsm::platform::ui
