#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class FtpErrorDlg;
}

// "Cache Mirror Error": the cache mirror of the session could not be
// reached. The user stops mirroring the session ("Don't Mirror" moves it to
// "WAN Sessions") or edits the configurations; either ends the dialog with
// OK, and the transfer then reads the store again.
namespace vsm::dialogs {

class CFtpErrorDlg : public QDialog {
    Q_OBJECT
public:
    CFtpErrorDlg(int32_t error, int32_t sessionNumber, QWidget* parent = nullptr);
    ~CFtpErrorDlg() override;

    // The text shown for an error code: what failed, then what to do.
    static std::string MessageFor(int32_t error);

private:
    void DontMirror();
    void Edit();

    std::unique_ptr<Ui::FtpErrorDlg> m_ui;
    int32_t m_error;
    int32_t m_sessionNumber;
};

} // namespace vsm::dialogs
