#pragma once

#include "objectmodel/IVsmClipEvent.h"
#include "objectmodel/VsmEvent.h"
#include "platform/Export.h"

#include <memory>

class CVsmClipEvent;

// The IVsmClipEvent2 a clip-event handle hands out: forwards to its owner.
class VSM_EXPORT CVsmClipEvent2 final : public IVsmClipEvent2 {
public:
    explicit CVsmClipEvent2(CVsmClipEvent* owner) : m_owner(owner) {}

    CVesmarId CreateFade() override;
    CVesmarId GetFirstFadeId() override;
    CVesmarId GetNextFadeId() override;
    int32_t GetNumberOfFades() const override;

private:
    CVsmClipEvent* m_owner;
};

// The handle of a clip event: the clip it places and, through IVsmClipEvent2,
// its fades. The fade operations need the object to be a clip event.
class VSM_EXPORT CVsmClipEvent : public CVsmEvent, public virtual IVsmClipEvent {
public:
    CVsmClipEvent();
    ~CVsmClipEvent() override;

    virtual CVesmarId CreateFade();
    virtual CVesmarId GetFirstFadeId();
    virtual CVesmarId GetNextFadeId();
    virtual int32_t GetNumberOfFades() const;

    void* QueryVsmInterface(const CVesmarId& interfaceId) override;
    const CVesmarId GetClassId() const override;
    CVesmarId GetClipRefId() override;
    void SetClipRefId(const CVesmarId& clipId) override;

private:
    std::unique_ptr<CVsmClipEvent2> m_clipEvent2;
};
