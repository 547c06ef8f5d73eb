#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

namespace Ui {
class ConfigurationName;
}

// Asks for the name of a cache-mirror configuration being created or
// renamed. An empty name, or one the caller refuses, is told to the user and
// the dialog stays open.
namespace vsm::dialogs {

class CConfigurationName : public QDialog {
    Q_OBJECT
public:
    // The reason a name cannot be taken; empty when it can.
    using Refusal = std::function<std::string(const std::string& name)>;

    explicit CConfigurationName(Refusal refusal = nullptr, QWidget* parent = nullptr);
    ~CConfigurationName() override;

    std::string GetName() const { return m_name; }

private:
    void OnOK();

    std::unique_ptr<Ui::ConfigurationName> m_ui;
    Refusal m_refusal;
    std::string m_name;
};

} // namespace vsm::dialogs
