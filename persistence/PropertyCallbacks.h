#pragma once

#include <cstdint>

class CEditRateProperty;
class CId;
class CInt32Property;
class CPersistent;
class CVesmarIdProperty;
class CVsmEditRate;

// The built-in callbacks of the typed properties. They make some properties
// computed: post flags that reach the renderings, an id reference that reads as
// null once its object is gone, an edit rate that reads as its container's.
// What that needs of the object model reaches these callbacks through hooks that
// the services library installs once at start; until then (and always in the
// control application) the callbacks keep to the stored values.

class CPostFlagsProp {
public:
    // Set callback of PROP_POST_FLAGS: stores the value and accepts. In the
    // library the rendering hook then passes the flags on to the owner.
    static bool OnSetPostFlags(CInt32Property& property, CPersistent* owner, const int32_t& value);

#ifndef VSM_CONTROL_BUILD
    // Called with the owner and the new flags after each accepted change.
    using RenderingHook = void (*)(CPersistent* owner, int32_t flags);
    static void SetRenderingHook(RenderingHook hook);
#endif
};

class CVesmarIdProp {
public:
    // Get callback of PROP_ASSET_REF_ID and PROP_CLIP_REF_ID.
    static CId OnGetVesmarId(CVesmarIdProperty& property, CPersistent* owner);

#ifndef VSM_CONTROL_BUILD
    // Returns the id a reference reads as, given the stored one. When that
    // differs, it replaces the stored id for good (without marking anything
    // changed): a reference that once read as null stays null.
    using ReferenceHook = CId (*)(CPersistent* owner, const CId& stored);
    static void SetReferenceHook(ReferenceHook hook);
#endif
};

class CEditRateProp {
public:
    // Get callback of PROP_EDIT_RATE and PROP_MIDI_EDIT_RATE. The control
    // application reads a stored same-as-container rate as a default edit rate.
    static CVsmEditRate OnGetEditRate(CEditRateProperty& property, CPersistent* owner);

#ifndef VSM_CONTROL_BUILD
    // Returns the edit rate the property of that id reads as, given the stored
    // one; may throw CVsmException, which the bag's typed getter returns as
    // its result.
    using ContainerHook = CVsmEditRate (*)(CPersistent* owner, int32_t propertyId,
                                           const CVsmEditRate& stored);
    static void SetContainerHook(ContainerHook hook);
#endif
};
