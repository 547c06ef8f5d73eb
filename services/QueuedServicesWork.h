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
    // Who asked for the work: what the control application asked for goes
    // with its other commands when the host empties them; the library's own
    // work (ending what a lost control application held) never does.
    enum class Origin { ControlApplication, Library };

    explicit CQueuedServicesWork(std::function<void()> work,
                                 Origin origin = Origin::ControlApplication)
        : m_work(std::move(work)), m_origin(origin) {}

    int32_t Execute() override {
        m_work();
        return VSM_OK;
    }
    const CId& GetClassId() const override { return CId::NoId(); }
    void Send() override {}
    void Initialize(CVsmMsg*) override {}
    bool ChangesWhereLoadsLand() const override { return true; }
    bool IsLibrarysOwn() const { return m_origin == Origin::Library; }

private:
    std::function<void()> m_work;
    Origin m_origin;
};
