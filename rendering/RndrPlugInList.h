#pragma once

#include "codec/RenderPlugIn.h"
#include "foundation/Id.h"
#include "rendering/RndrPlugIn.h"
#include "rendering/RndrPlugInManagerImp.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The usable plug-ins in load order, and the default plug-in of each render
// class (2 standard, 3 preview, 4 no loss) in preference section "Rendering2".
// Built once on the user-interface thread before any task exists; read-only
// afterwards.
class CRndrPlugInList {
public:
    explicit CRndrPlugInList(std::unique_ptr<CRndrPlugInManagerImp> finder =
                                 std::make_unique<CRndrPlugInManagerDlImp>());
    ~CRndrPlugInList();

    int32_t LoadPlugIns(const std::vector<std::string>& folders);
    void Append(std::unique_ptr<CRndrPlugIn> plugIn);

    // The first plug-in in load order with the id, or null.
    CRndrPlugIn* FindPlugIn(const CId& id) const;
    // Appends the descriptors of the plug-ins that declared the class and the
    // kind (each when given); a plug-in whose descriptor fails gives one with
    // the null id and empty texts.
    int32_t EnumeratePlugIns(std::vector<PlugInDescriptor>* out, const int32_t* renderClass,
                             const CId* dataKind) const;
    // 0 and the descriptor; 0x00040107 when no plug-in of the class has the
    // default id (out unchanged); 0x88140109 for a class other than 2 to 4.
    // An unset or obsolete default is replaced by the built-in one and saved.
    int32_t GetDefaultPlugIn(PlugInDescriptor* out, int32_t renderClass) const;
    // 0, 0x88140109 for another class, 0x84140103 when it cannot be saved.
    int32_t SetDefaultPlugIn(const CId& id, int32_t renderClass) const;
    // 0x8804A003 when no plug-in has the request's id.
    int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) const;
    // The low byte of the plug-in's result; 3 when no plug-in has the id.
    uint8_t SetDefaultRenderParameters(const CId& id, int32_t renderClass) const;

    size_t GetCount() const { return m_plugIns.size(); }

private:
    std::unique_ptr<CRndrPlugInManagerImp> m_finder;
    std::vector<std::unique_ptr<CRndrPlugIn>> m_plugIns;
};

// The built-in defaults and the obsolete ids they replace.
extern const CId RNDR_DEFAULT_STANDARD_PLUGIN_ID;
extern const CId RNDR_DEFAULT_PREVIEW_PLUGIN_ID;
extern const CId RNDR_OBSOLETE_PLUGIN_ID_1;
extern const CId RNDR_OBSOLETE_PLUGIN_ID_2;
