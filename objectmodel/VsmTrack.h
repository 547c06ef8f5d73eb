#pragma once

#include "objectmodel/IVsmTrack.h"
#include "objectmodel/VsmExtendableObject.h"
#include "platform/Export.h"

#include <memory>

class CVsmTrack;

// The IVsmTrack2 a track handle hands out: forwards to its owner.
class VSM_EXPORT CVsmTrack2 final : public IVsmTrack2 {
public:
    explicit CVsmTrack2(const CVsmTrack* owner) : m_owner(owner) {}

    CVesmarId CreateCrossFade() const override;
    CVesmarId GetFirstCrossFadeId() const override;
    CVesmarId GetNextCrossFadeId() const override;
    int32_t GetNumberOfCrossFades() const override;

private:
    const CVsmTrack* m_owner;
};

// The handle of a track. The clip-event and cross-fade operations need the
// object to be a track (0x8414010D otherwise); their creates need edit rights
// on it.
class VSM_EXPORT CVsmTrack : public CVsmExtendableObject, public virtual IVsmTrack {
public:
    CVsmTrack();
    ~CVsmTrack() override;

    virtual CVesmarId CreateCrossFade() const;
    virtual CVesmarId GetFirstCrossFadeId() const;
    virtual CVesmarId GetNextCrossFadeId() const;
    virtual int32_t GetNumberOfCrossFades() const;

    void* QueryVsmInterface(const CVesmarId& interfaceId) override;
    const CVesmarId GetClassId() const override;
    int32_t GetIndex() const override;
    void SetIndex(int32_t index) override;
    CVsmEditRate GetEditRate() const override;
    void SetEditRate(const CVsmEditRate& rate) override;
    LayoutType GetLayoutType() const override;
    void SetLayoutType(const LayoutType& layout) override;
    CVesmarId GetDataKind() const override;
    void SetDataKind(const CVesmarId& dataKind) override;
    CVesmarId CreateClipEvent() const override;
    CVesmarId GetFirstEventId() const override;
    CVesmarId GetNextEventId() const override;
    int32_t GetNumberOfEvents() const override;

private:
    std::unique_ptr<CVsmTrack2> m_track2;
};
