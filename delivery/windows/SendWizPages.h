#pragma once

#include <QWizardPage>

#include <cstdint>
#include <memory>
#include <string>

class CSendWizardSheet;
class ISendWizardController;

namespace Ui {
class SendWizPage1;
class SendWizPage2;
class SendWizPage3;
} // namespace Ui

// Page 1: the one file or folder to deliver, chosen, dropped or handed to
// the wizard; it is packed at once and Next waits for the packed size.
class CSendWizPage1 : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kNameId = 1159;
    static constexpr int kChooseId = 1158;
    static constexpr int kTextId = 1167;
    static constexpr int kIconId = 1182;

    explicit CSendWizPage1(CSendWizardSheet& sheet);
    ~CSendWizPage1() override;

    // A path handed to the wizard is taken over and packed at once.
    void Start(const std::string& path);
    void SelectPath(const std::string& path);
    void SetProcessingText(const std::string& name);
    // Packing ended: the size and Next.
    void OnPackComplete(int64_t total);
    void SetReconnecting(bool on);
    void OnChooseFileOrFolder();

    const std::string& Name() const { return m_name; }
    void initializePage() override;
    bool isComplete() const override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void UpdateWizardButtons();
    void ShowIcon(const std::string& path);
    void ShowName();

    std::unique_ptr<Ui::SendWizPage1> m_ui;
    CSendWizardSheet& m_sheet;
    std::string m_name;
    int64_t m_total = 0;
    bool m_packing = false;
};

// Page 2: the sender, the recipients (typed or from the address book) and
// the message; Next asks for the price.
class CSendWizPage2 : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kSenderId = 1175;
    static constexpr int kRecipientsId = 1164;
    static constexpr int kMessageId = 1161;
    static constexpr int kAddressBookId = 1206;
    static constexpr int kLimitTextId = 1189;
    static constexpr int kMaxSender = 50;

    explicit CSendWizPage2(CSendWizardSheet& sheet);
    ~CSendWizPage2() override;

    // The recipients and message the page starts with.
    void Fill(const std::string& recipients, const std::string& message);
    void SetReconnecting(bool on);
    void OnAddressBook();
    void UpdateWizardButtons();

    void initializePage() override;
    bool isComplete() const override;
    bool validatePage() override;

private:
    std::unique_ptr<Ui::SendWizPage2> m_ui;
    CSendWizardSheet& m_sheet;
    bool m_reconnecting = false;
    bool m_busy = false;
    bool m_nextAllowed = false;
};

// Page 3: the summary with keys and price once the price arrived, the key
// check box, Save Summary and "Start &Delivery".
class CSendWizPage3 : public QWizardPage {
    Q_OBJECT
public:
    static constexpr int kSummaryId = 1166;
    static constexpr int kSaveId = 1165;
    static constexpr int kKeyBoxId = 1207;
    static constexpr int kKeyInfoId = 1171;

    explicit CSendWizPage3(CSendWizardSheet& sheet);
    ~CSendWizPage3() override;

    void RefreshSummary();
    // No price: the reason in place of the summary, Back to change the
    // recipients, nothing to start.
    void ShowPriceRefused(const std::string& text);
    void SetReconnecting(bool on);
    void OnSaveSummary();
    void OnKeyInfo();
    void UpdateWizardButtons();
    bool SummarySaved() const { return m_summarySaved; }

    void initializePage() override;
    // Back: the summary goes, so that the next Next asks for a new price.
    void cleanupPage() override;
    bool isComplete() const override;
    bool validatePage() override;

private:
    std::unique_ptr<Ui::SendWizPage3> m_ui;
    CSendWizardSheet& m_sheet;
    std::string m_summary;
    bool m_reconnecting = false;
    bool m_summarySaved = false;
};
