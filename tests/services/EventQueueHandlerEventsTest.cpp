// The events object hands each data notification to the host operation of
// the same name, on the interface the facade holds for it.
#ifndef VSM_CONTROL_BUILD

#include "channel/IMessenger.h"
#include "commands/IEventQueueHandlerEvents.h"
#include "commands/IVsmDataNotifications.h"
#include "commands/NotificationCmd.h"
#include "services/VsmServices.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A host that writes one line per call: the operation and its ids.
class RecordingHost : public IVsmDataNotifications, public IVsmDataNotifications2 {
public:
    // Lines in the order the calls arrive. The tests compare the whole vector, so a missing,
    // doubled or reordered call fails as surely as a wrong id.
    std::vector<std::string> calls;

// One macro body serves both interfaces. The name is stringized from the same token that names the
// override, so a recorded line cannot carry another operation's name. The layout, name then object
// id then parent id with single spaces, must stay equal to what Expected builds.
#define VSM_RECORD(Name)                                                                           \
    void Name(const CVesmarId& objectId, const CVesmarId& parentId) override {                     \
        calls.push_back(std::string(#Name " ") + objectId.ToString() + " " + parentId.ToString()); \
    }
    VSM_RECORD(OnCreateProjectStart)
    VSM_RECORD(OnCreateProjectComplete)
    VSM_RECORD(OnUpdateProject)
    VSM_RECORD(OnDeleteProject)
    VSM_RECORD(OnCreateArrangement)
    VSM_RECORD(OnUpdateArrangement)
    VSM_RECORD(OnDeleteArrangement)
    VSM_RECORD(OnCreateCustomData)
    VSM_RECORD(OnUpdateCustomData)
    VSM_RECORD(OnDeleteCustomData)
    VSM_RECORD(OnCreateAsset)
    VSM_RECORD(OnUpdateAsset)
    VSM_RECORD(OnDeleteAsset)
    VSM_RECORD(OnCreateClip)
    VSM_RECORD(OnUpdateClip)
    VSM_RECORD(OnDeleteClip)
    VSM_RECORD(OnCreateTrack)
    VSM_RECORD(OnUpdateTrack)
    VSM_RECORD(OnDeleteTrack)
    VSM_RECORD(OnCreateClipEvent)
    VSM_RECORD(OnUpdateClipEvent)
    VSM_RECORD(OnDeleteClipEvent)
    VSM_RECORD(OnCreateFade)
    VSM_RECORD(OnUpdateFade)
    VSM_RECORD(OnDeleteFade)
    VSM_RECORD(OnCreateCrossFade)
    VSM_RECORD(OnUpdateCrossFade)
    VSM_RECORD(OnDeleteCrossFade)
#undef VSM_RECORD
    void OnAssetNewRendering(const CVesmarId& assetId, RendClassType renderClass) override {
        // The rendering class is written as a decimal number, so a call with class 3 ends in " 3".
        calls.push_back("OnAssetNewRendering " + std::string(assetId.ToString()) + " " +
                        std::to_string(renderClass));
    }
    void OnAssetMediaAvailable(const CVesmarId& assetId, RendClassType renderClass) override {
        calls.push_back("OnAssetMediaAvailable " + std::string(assetId.ToString()) + " " +
                        std::to_string(renderClass));
    }
};

using Member = void (IEventQueueHandlerEvents::*)(const CId&, const CId&);

// Pairs a notification with the text the host is expected to record for it, so that one loop can
// drive them all.
struct Route {
    Member member;
    const char* name;
};

// Takes the member pointer and the text from one token, so the two cannot drift apart.
// VSM_ROUTE(OnCreateClip) gives &IEventQueueHandlerEvents::OnCreateClip and "OnCreateClip".
#define VSM_ROUTE(Name)                                                                            \
    { &IEventQueueHandlerEvents::Name, #Name }
// In the events object's order, which puts arrangements after clips.
const Route kRoutes[] = {
    VSM_ROUTE(OnCreateProjectStart), VSM_ROUTE(OnCreateProjectComplete),
    VSM_ROUTE(OnUpdateProject),      VSM_ROUTE(OnDeleteProject),
    VSM_ROUTE(OnCreateCustomData),   VSM_ROUTE(OnUpdateCustomData),
    VSM_ROUTE(OnDeleteCustomData),   VSM_ROUTE(OnCreateAsset),
    VSM_ROUTE(OnUpdateAsset),        VSM_ROUTE(OnDeleteAsset),
    VSM_ROUTE(OnCreateClip),         VSM_ROUTE(OnUpdateClip),
    VSM_ROUTE(OnDeleteClip),         VSM_ROUTE(OnCreateArrangement),
    VSM_ROUTE(OnUpdateArrangement),  VSM_ROUTE(OnDeleteArrangement),
    VSM_ROUTE(OnCreateTrack),        VSM_ROUTE(OnUpdateTrack),
    VSM_ROUTE(OnDeleteTrack),        VSM_ROUTE(OnCreateClipEvent),
    VSM_ROUTE(OnUpdateClipEvent),    VSM_ROUTE(OnDeleteClipEvent),
};
// Kept apart from kRoutes because these reach the host only through the second interface, which
// one test deliberately leaves unset.
const Route kFadeRoutes[] = {
    VSM_ROUTE(OnCreateFade),      VSM_ROUTE(OnUpdateFade),      VSM_ROUTE(OnDeleteFade),
    VSM_ROUTE(OnCreateCrossFade), VSM_ROUTE(OnUpdateCrossFade), VSM_ROUTE(OnDeleteCrossFade),
};
#undef VSM_ROUTE

// The two ids differ in their first and last words, so swapping object and parent on the way to
// the host would show in the recorded line.
const CId kObject(0x0B1EC7, 0, 0, 1);
const CId kParent(0x9A2E47, 0, 0, 2);

std::string Expected(const char* name) {
    return std::string(name) + " " + kObject.ToString() + " " + kParent.ToString();
}

class EventsTest : public ::testing::Test {
protected:
    // The facade goes first, while m_host still exists: members are destroyed in reverse order, so
    // without this the host would die before the facade that points to it. A test may already have
    // reset m_services; a second reset does nothing.
    void TearDown() override {
        m_services.reset();
        IMessenger::Delete();
    }

    std::unique_ptr<CVsmServices> m_services = std::make_unique<CVsmServices>();
    RecordingHost m_host;
    // Not owned by the fixture. It is initialised after m_services, since members follow their
    // declaration order, and creation hands back the existing object if there is one, so tests can
    // share it.
    IEventQueueHandlerEvents* m_events = IEventQueueHandlerEvents::CreateEventQueueHandlerEvents();
};

} // namespace

TEST_F(EventsTest, EachNotificationReachesTheHostOperationOfItsName) {
    // Both interfaces lead to the same host, so its single list shows the order across the two.
    m_services->SetDataNotifications(&m_host);
    m_services->SetDataNotifications2(&m_host);
    std::vector<std::string> expected;
    for (const Route& route : kRoutes) {
        (m_events->*route.member)(kObject, kParent);
        // Filled in step with the calls, so the comparison below proves exactly one host call for
        // each notification, in sequence.
        expected.push_back(Expected(route.name));
    }
    for (const Route& route : kFadeRoutes) {
        (m_events->*route.member)(kObject, kParent);
        expected.push_back(Expected(route.name));
    }
    EXPECT_EQ(m_host.calls, expected);

    m_host.calls.clear();
    // Different classes, 3 and 4, show that the value is passed through and not fixed.
    EXPECT_EQ(m_events->OnAssetNewRendering(kObject, 3), VSM_S_CMD_EXECUTED);
    EXPECT_EQ(m_events->OnAssetMediaAvailable(kObject, 4), VSM_S_CMD_EXECUTED);
    EXPECT_EQ(m_host.calls,
              (std::vector<std::string>{"OnAssetNewRendering " + kObject.ToString() + " 3",
                                        "OnAssetMediaAvailable " + kObject.ToString() + " 4"}));
}

TEST_F(EventsTest, WithoutTheSecondInterfaceFadesAreOnlyLogged) {
    ScopedTestLog log;
    // The host implements both interfaces but is registered only for the first, so a fade routed
    // there by mistake would land in its list.
    m_services->SetDataNotifications(&m_host);
    for (const Route& route : kFadeRoutes)
        (m_events->*route.member)(kObject, kParent);
    EXPECT_TRUE(m_host.calls.empty());
    const std::string text = log.Text();
    for (const Route& route : kFadeRoutes)
        EXPECT_NE(text.find(std::string("Invoking CVsmServices::") + route.name), std::string::npos)
            << route.name;
    EXPECT_NE(text.find("CEventQueueHandlerEvents::OnCreateFade"), std::string::npos);
}

TEST_F(EventsTest, WithoutHostOrServicesNothingIsCalled) {
    for (const Route& route : kRoutes)
        (m_events->*route.member)(kObject, kParent);
    // The result is the same as with a host: the absence of a receiver is not reported as a
    // failure.
    EXPECT_EQ(m_events->OnAssetMediaAvailable(kObject, 1), VSM_S_CMD_EXECUTED);
    m_services->SetDataNotifications(&m_host);
    m_services->SetDataNotifications2(&m_host);
    // The host stays registered until the facade itself is gone. The events object outlives the
    // facade, so it must cope with finding none at the time of the call.
    m_services.reset();
    for (const Route& route : kFadeRoutes)
        (m_events->*route.member)(kObject, kParent);
    EXPECT_EQ(m_events->OnAssetNewRendering(kObject, 1), VSM_S_CMD_EXECUTED);
    EXPECT_TRUE(m_host.calls.empty());
}

TEST_F(EventsTest, OneEventsObjectPerProcess) {
    EXPECT_EQ(IEventQueueHandlerEvents::GetEventQueueHandlerEvents(), m_events);
    EXPECT_EQ(IEventQueueHandlerEvents::CreateEventQueueHandlerEvents(), m_events);
    // From here until the object is created again, m_events points to a destroyed object and must
    // not be used.
    IEventQueueHandlerEvents::DeleteEventQueueHandlerEvents();
    EXPECT_EQ(IEventQueueHandlerEvents::GetEventQueueHandlerEvents(), nullptr);
    // Compared only with null, since the new object may get the old one's address.
    m_events = IEventQueueHandlerEvents::CreateEventQueueHandlerEvents();
    EXPECT_NE(m_events, nullptr);
}

#endif
