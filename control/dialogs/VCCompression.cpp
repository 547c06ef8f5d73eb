/*
 * Offers the codec plug-ins of two render classes for choice as defaults. The constructor fills
 * one sorted list per class and preselects the current default; a Settings button opens the
 * parameters of the plug-in shown, and OnOK writes both choices back. The lists carry names alone,
 * so Settings and SetDefault look the plug-in up by name each time.
 */
#include "control/dialogs/VCCompression.h"

#include "control/IVsmControlServices.h"
#include "control/dialogs/PlugInChoice.h"
#include "control/dialogs/SortedList.h"
#include "foundation/VsmException.h"

#include "ui_VCCompression.h"

namespace vsm::dialogs {

CVCCompression::CVCCompression(IVsmControlServices& services, QWidget* parent)
    : CPropertyPage(parent), m_ui(std::make_unique<Ui::VCCompression>()), m_services(services) {
    // Creates the widgets, so it must precede the connections and both Fill calls, which use them.
    m_ui->setupUi(this);
    connect(m_ui->standardSettings, &QPushButton::clicked, this,
            [this] { Settings(m_ui->standard, kStandardRenderClass); });
    connect(m_ui->previewSettings, &QPushButton::clicked, this,
            [this] { Settings(m_ui->preview, kPreviewRenderClass); });
    Fill(m_ui->standard, m_ui->standardSettings, kStandardRenderClass);
    Fill(m_ui->preview, m_ui->previewSettings, kPreviewRenderClass);
}

// Defaulted here because the unique_ptr needs the complete Ui::VCCompression, which the header
// only declares.
CVCCompression::~CVCCompression() = default;

void CVCCompression::Fill(QComboBox* list, QPushButton* settings, int32_t renderClass) {
    list->clear();
    QString defaultName;
    try {
        const std::vector<CPlugInDesc> plugIns = m_services.EnumeratePlugIns(renderClass);
        CVesmarId defaultId(0, 0, 0, 0);
        const bool hasDefault = m_services.GetDefaultPlugIn(renderClass, &defaultId);
        for (const CPlugInDesc& plugIn : plugIns) {
            if (IsHiddenPlugIn(plugIn.id))
                continue;
            const QString name = QString::fromStdString(plugIn.name);
            InsertSorted(list, name);
            // The name is remembered rather than the index, because later sorted insertions can
            // shift the entry.
            if (hasDefault && plugIn.id == defaultId)
                defaultName = name;
        }
    } catch (const CVsmException&) {
        // The list keeps what it has.
    }
    // An empty list keeps index -1, so SetDefault leaves that class's default alone on OK.
    if (list->count() == 0) {
        list->setEnabled(false);
        settings->setEnabled(false);
        return;
    }
    // Without a default in the list, the first entry in sort order is selected, and OK then makes
    // it the default.
    const int chosen = defaultName.isEmpty() ? -1 : list->findText(defaultName);
    list->setCurrentIndex(chosen >= 0 ? chosen : 0);
}

void CVCCompression::Settings(QComboBox* list, int32_t renderClass) {
    try {
        if (list->currentIndex() >= 0) {
            if (auto plugIn = FindPlugInByName(m_services, list->currentText().toStdString()))
                m_services.SelectRenderParameters(plugIn->id, renderClass);
        }
        SetModified();
    } catch (const CVsmException&) {
        // The plug-in's settings did not open; the page stays as it was.
    }
}

void CVCCompression::SetDefault(QComboBox* list, int32_t renderClass) {
    if (list->currentIndex() < 0)
        return;
    if (auto plugIn = FindPlugInByName(m_services, list->currentText().toStdString()))
        m_services.SetDefaultPlugIn(plugIn->id, renderClass);
}

void CVCCompression::OnOK() {
    try {
        SetDefault(m_ui->standard, kStandardRenderClass);
        SetDefault(m_ui->preview, kPreviewRenderClass);
    } catch (const CVsmException&) {
        // The defaults already set stay set.
    }
}

} // namespace vsm::dialogs
