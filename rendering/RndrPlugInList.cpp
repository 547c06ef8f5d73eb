/*
 * Owns the loaded plug-ins in load order and answers requests by looking one up by id or filtering
 * by class and kind. The finder fills the list through Append during LoadPlugIns. The default for
 * a render class lives in the preferences as id text, is mended when it is null or obsolete, and
 * is then matched against the descriptors of the plug-ins serving that class.
 */
#include "rendering/RndrPlugInList.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Preferences.h"
#include "rendering/RndrCodes.h"
#include "rendering/RndrLeftBehind.h"

const CId RNDR_DEFAULT_STANDARD_PLUGIN_ID(0x0000029A, 0x0000029A, 0x0000029A, 0x0000029A);
const CId RNDR_DEFAULT_PREVIEW_PLUGIN_ID(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492E);
const CId RNDR_OBSOLETE_PLUGIN_ID_1(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492B);
const CId RNDR_OBSOLETE_PLUGIN_ID_2(0xA63BD360, 0xB21D11D2, 0xBD7E0060, 0x979C492D);

namespace {

constexpr char kSection[] = "Rendering2";

// A null key doubles as the test for a class outside the three known ones.
const char* DefaultKey(int32_t renderClass) {
    switch (renderClass) {
    case ASSET_STANDARD_REND_CLASS:
        return "Default Standard Plugin";
    case ASSET_PREVIEW_REND_CLASS:
        return "Default Preview Plugin";
    case ASSET_NO_LOSS_REND_CLASS:
        return "Default No Loss Plugin";
    default:
        return nullptr;
    }
}

} // namespace

CRndrPlugInList::CRndrPlugInList(std::unique_ptr<CRndrPlugInManagerImp> finder)
    : m_finder(std::move(finder)) {}

CRndrPlugInList::~CRndrPlugInList() {
    m_finder.reset();
    // A run that never returned may go on in the plug-in's code and in this
    // object: both stay.
    for (std::unique_ptr<CRndrPlugIn>& plugIn : m_plugIns) {
        // Moving the plug-in out leaves a null slot, so the clear below destroys just the plug-ins
        // whose runs all came back.
        if (plugIn->HasRunThatNeverReturned())
            RndrLeftBehind::Keep(std::move(plugIn));
    }
    m_plugIns.clear();
}

int32_t CRndrPlugInList::LoadPlugIns(const std::vector<std::string>& folders) {
    return m_finder->LoadAll(*this, folders);
}

void CRndrPlugInList::Append(std::unique_ptr<CRndrPlugIn> plugIn) {
    m_plugIns.push_back(std::move(plugIn));
}

CRndrPlugIn* CRndrPlugInList::FindPlugIn(const CId& id) const {
    // With two plug-ins under one id the earlier one wins here, although EnumeratePlugIns still
    // lists both.
    for (const auto& plugIn : m_plugIns) {
        if (plugIn->GetId() == id)
            return plugIn.get();
    }
    return nullptr;
}

int32_t CRndrPlugInList::EnumeratePlugIns(std::vector<PlugInDescriptor>* out,
                                          const int32_t* renderClass, const CId* dataKind) const {
    if (!out)
        return VSM_E_NULL_POINTER;
    for (const auto& plugIn : m_plugIns) {
        if (!plugIn->Serves(renderClass, dataKind))
            continue;
        PlugInDescriptor descriptor{CVesmarId::NoId(), "", "", ""};
        if (plugIn->GetDescriptor(&descriptor) < 0)
            descriptor = PlugInDescriptor{CVesmarId::NoId(), "", "", ""};
        out->push_back(std::move(descriptor));
    }
    return VSM_OK;
}

int32_t CRndrPlugInList::GetDefaultPlugIn(PlugInDescriptor* out, int32_t renderClass) const {
    const char* key = DefaultKey(renderClass);
    if (!key)
        return RNDR_E_BAD_CLASS;
    // Without preferences the null id stands in, so the standard and preview classes still reach
    // their built-in defaults.
    CPreferences* preferences = GetPreferences();
    const std::string text = preferences
                                 ? preferences->GetString(kSection, key, CId::NoId().ToString())
                                 : CId::NoId().ToString();
    CId id = CId::NoId();
    // Unparsable text ends the search here: unlike a null id, it is neither replaced nor
    // overwritten in the preferences.
    if (!id.FromString(text.c_str()))
        return RNDR_S_NO_DEFAULT; // a text that does not parse matches no plug-in
    if (!id || id == RNDR_OBSOLETE_PLUGIN_ID_1 || id == RNDR_OBSOLETE_PLUGIN_ID_2) {
        if (renderClass == ASSET_STANDARD_REND_CLASS)
            id = RNDR_DEFAULT_STANDARD_PLUGIN_ID;
        else if (renderClass == ASSET_PREVIEW_REND_CLASS)
            id = RNDR_DEFAULT_PREVIEW_PLUGIN_ID;
        // The result is ignored on purpose of the search: if saving fails, the chosen id still
        // holds for this call and is worked out again on the next.
        SetDefaultPlugIn(id, renderClass);
    }
    std::vector<PlugInDescriptor> descriptors;
    // Just the plug-ins that declared this class are searched, so a default id belonging to a
    // plug-in of another class gives RNDR_S_NO_DEFAULT. The comparison uses the id in the
    // descriptor, not the one from GetId.
    EnumeratePlugIns(&descriptors, &renderClass, nullptr);
    for (PlugInDescriptor& descriptor : descriptors) {
        if (CId(descriptor.id) == id) {
            if (out)
                *out = std::move(descriptor);
            return VSM_OK;
        }
    }
    return RNDR_S_NO_DEFAULT;
}

int32_t CRndrPlugInList::SetDefaultPlugIn(const CId& id, int32_t renderClass) const {
    const char* key = DefaultKey(renderClass);
    if (!key)
        return RNDR_E_BAD_CLASS;
    CPreferences* preferences = GetPreferences();
    // Missing preferences and a failed write give the same error.
    if (!preferences || !preferences->SetString(kSection, key, id.ToString()))
        return VSM_E_UNKNOWN;
    return VSM_OK;
}

int32_t CRndrPlugInList::SelectRenderParameters(RenderParameters** out,
                                                StRndrSelectRequest request) const {
    // The id is read before the request is moved on to the plug-in.
    CRndrPlugIn* plugIn = FindPlugIn(request.plugInId);
    if (!plugIn)
        return VSM_E_PLUGIN_NOT_FOUND;
    return plugIn->SelectRenderParameters(out, std::move(request));
}

uint8_t CRndrPlugInList::SetDefaultRenderParameters(const CId& id, int32_t renderClass) const {
    CRndrPlugIn* plugIn = FindPlugIn(id);
    return plugIn ? plugIn->SetDefaultRenderParameters(renderClass) : 3;
}
