#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"

#include <functional>
#include <utility>

// Work of the facade's own, with no block on the wire, that must wait in the
// command queue behind what the control application sent before it. It may
// change the session a held project load lands in, so it waits behind such a
// load too.
class CQueuedServicesWork : public CVsmServicesCmd {
public:
    explicit CQueuedServicesWork(std::function<void()> work) : m_work(std::move(work)) {}

    int32_t Execute() override {
        m_work();
        return VSM_OK;
    }
    const CId& GetClassId() const override { return CId::NoId(); }
    void Send() override {}
    void Initialize(CVsmMsg*) override {}
    bool ChangesWhereLoadsLand() const override { return true; }

private:
    std::function<void()> m_work;
};
