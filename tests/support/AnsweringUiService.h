#pragma once

// A user-interface service for window tests that answers every box the way a
// test sets, records what was shown, and chooses no file or folder. It is the
// process's service while it lives.
#include "platform/ui/UiService.h"

#include <optional>
#include <string>
#include <vector>

namespace vsm::test {

namespace pui = platform::ui;

// Answers every box: Tell records "box TEXT", Ask records "ask TEXT" and
// gives reply.
class AnsweringUiService : public pui::IUiService {
public:
    AnsweringUiService() { pui::setUiService(this); }
    ~AnsweringUiService() override { pui::setUiService(nullptr); }

    void Tell(const std::string& text, const std::string&, pui::BoxIcon) override {
        boxes.push_back("box " + text);
    }
    pui::BoxReply Ask(const std::string& text, const std::string&, pui::BoxChoice,
                      pui::BoxIcon) override {
        boxes.push_back("ask " + text);
        return reply;
    }
    std::optional<std::string> ChooseSaveFile(const pui::SaveFileRequest&) override {
        return std::nullopt;
    }
    std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    std::vector<std::string> boxes;
    pui::BoxReply reply = pui::BoxReply::Ok;
};

} // namespace vsm::test
