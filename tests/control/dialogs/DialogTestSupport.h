#pragma once

// What the dialog tests share: control services that record what the dialogs
// ask of them, a user-interface service that answers the boxes, and a way to
// act on the next modal dialog once it runs.
#include "control/IVsmControlServices.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "platform/ui/ControlIds.h"
#include "platform/ui/UiService.h"
#include "tests/support/AnsweringUiService.h"
#include "tests/support/QtTestApplication.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace vsm::test {

namespace pui = platform::ui;

class RecordingControlServices : public IVsmControlServices {
public:
    std::vector<std::string> calls;
    std::vector<uint8_t> sentPermissions;
    std::vector<CPlugInDesc> plugIns;
    // The classes each plug-in serves, beside plugIns.
    std::vector<std::vector<int32_t>> classes;
    std::map<int32_t, CVesmarId> defaults;

    bool ShutDown() override { return true; }
    int32_t Logon(const std::string&, const std::string&) override { return 0; }
    void Logoff(bool) override {}
    int32_t GoToSession(uint32_t) override { return 0; }
    int32_t ShowMessage(const std::string&, const std::string&) override { return 1; }
    bool IsLoggedOn() override { return true; }
    void Reconnect() override {}
    void SendChat(const std::string&) override {}
    void SendPrivateChat(int32_t, const std::string&) override {}
    std::string LookupString(const std::string&) override { return {}; }
    void RequestUrl(uint32_t, int32_t) override {}
    std::string GetUserName() override { return "ann"; }
    std::string GetHostVersionText() override { return {}; }
    bool ReservedQuery() override { return false; }
    bool IsCriticalOperation() override { return false; }
    void CreateProjectFolder(const std::string&, int32_t, int32_t) override {}
    void RequestFolderView(int32_t) override {}
    void CreateSession(const std::string&, int32_t, int32_t, int32_t) override {}
    void CancelRequest() override {}
    void GetPermissions(int32_t id, int32_t kind) override {
        calls.push_back("GetPermissions " + std::to_string(id) + " " + std::to_string(kind));
    }
    void SetPermissions(int32_t id, int32_t kind, CPersistentMemoryBuffer* permissions) override {
        calls.push_back("SetPermissions " + std::to_string(id) + " " + std::to_string(kind) +
                        " at " + std::to_string(permissions->GetPosition()));
        const auto* bytes = static_cast<const uint8_t*>(permissions->GetBuffer());
        sentPermissions.assign(bytes, bytes + permissions->GetSize());
    }
    void ReleaseEventWait() override { calls.push_back("ReleaseEventWait"); }
    void SetSessionKey(const char* key) override {
        calls.push_back(std::string("SetSessionKey ") + key);
    }
    bool ReservedCheck(int32_t) override { return false; }
    void ReservedActionA() override {}
    void ReservedActionB() override {}
    void SelectRenderParameters(const CVesmarId& id, int32_t renderClass) override {
        calls.push_back("SelectRenderParameters " + Name(id) + " " + std::to_string(renderClass));
    }
    std::vector<CPlugInDesc> EnumeratePlugIns(int32_t renderClass) override {
        std::vector<CPlugInDesc> out;
        for (size_t i = 0; i < plugIns.size(); ++i) {
            const auto& served = classes[i];
            if (renderClass == 0 ||
                std::find(served.begin(), served.end(), renderClass) != served.end())
                out.push_back(plugIns[i]);
        }
        return out;
    }
    bool GetDefaultPlugIn(int32_t renderClass, CVesmarId* id) override {
        const auto found = defaults.find(renderClass);
        if (found == defaults.end())
            return false;
        *id = found->second;
        return true;
    }
    void SetDefaultPlugIn(const CVesmarId& id, int32_t renderClass) override {
        calls.push_back("SetDefaultPlugIn " + Name(id) + " " + std::to_string(renderClass));
    }
    std::string GetVersionText() override { return {}; }
    int32_t GetUserId() override { return 1; }
    CVsmUserInfo GetLocalUserInfo(int32_t) override { return {}; }
    void ResetStatusText(int32_t) override {}

    void AddPlugIn(const CVesmarId& id, const std::string& name, std::vector<int32_t> served) {
        plugIns.push_back({id, name, "", "1.0"});
        classes.push_back(std::move(served));
    }
    // The recorded name of a plug-in: its name and its position in the list,
    // so that two of one name are told apart.
    std::string Name(const CVesmarId& id) const {
        for (size_t i = 0; i < plugIns.size(); ++i) {
            if (plugIns[i].id == id)
                return plugIns[i].name + "#" + std::to_string(i);
        }
        return "unknown";
    }
};

template <typename T> T* Control(QWidget& root, int id) {
    T* control = pui::findControl<T>(&root, id);
    EXPECT_NE(control, nullptr) << "no control " << id;
    return control;
}

// Acts on the next modal dialog other than the one that runs now, once it
// runs; the action must end it.
inline void WhenModal(std::function<void(QDialog&)> act) {
    QWidget* before = QApplication::activeModalWidget();
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, before, act] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == before)
            return;
        timer->stop();
        timer->deleteLater();
        act(*dialog);
    });
    timer->start();
}

// Clicks a radio button or check box on its mark, which takes the click
// however wide the layout made the button.
inline void ClickMark(QAbstractButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Chooses the entry of a drop-down list as the user would.
inline void Choose(QComboBox* list, const QString& text) {
    const int at = list->findText(text);
    ASSERT_GE(at, 0) << text.toStdString() << " is not listed";
    list->setCurrentIndex(at);
    emit list->activated(at);
    emit list->textActivated(text);
}

inline std::vector<std::string> Items(QComboBox* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i)
        items.push_back(list->itemText(i).toStdString());
    return items;
}

} // namespace vsm::test
