#pragma once

#include <QDialog>
#include <QPointer>

#include <utility>

namespace vsm::platform::ui {

// A modal dialog made on the heap for one run. Its owner may go while it
// runs (a shutdown closing the window behind a question) and take the dialog
// along, which a dialog on the stack would not survive: the run then answers
// Rejected and the dialog reads as gone.
template <typename Dialog> class OwnedModal {
public:
    template <typename... Arguments>
    explicit OwnedModal(Arguments&&... arguments)
        : m_dialog(new Dialog(std::forward<Arguments>(arguments)...)) {}
    ~OwnedModal() { delete m_dialog.data(); }
    OwnedModal(const OwnedModal&) = delete;
    OwnedModal& operator=(const OwnedModal&) = delete;

    int exec() { return m_dialog->exec(); }
    // Null once the dialog went with its owner.
    Dialog* get() const { return m_dialog.data(); }
    Dialog* operator->() const { return m_dialog.data(); }
    Dialog& operator*() const { return *m_dialog; }

private:
    QPointer<Dialog> m_dialog;
};

} // namespace vsm::platform::ui
