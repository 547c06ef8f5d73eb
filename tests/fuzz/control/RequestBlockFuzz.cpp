// Arbitrary bytes arriving as one of the library's requests 300 to 306: the
// messenger's reader rebuilds the block, the events stub takes it or refuses
// it with its code; either way the block is freed and nothing is read beyond
// it.
#include "channel/MsgBlockReader.h"
#include "channel/VsmMsgCodes.h"
#include "control/ServicesEventsStub.h"
#include "tests/control/RecordingServiceEvents.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Receiver {
    vsm::test::RecordingPeerWindow peer;
    vsm::test::Timeline timeline{peer};
    vsm::test::RecordingServiceEvents events{timeline};
    vsm::test::FixedChatNames names;
    CVsmServicesEventsStub stub{events, names};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Receiver* receiver = new Receiver;
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(data, size, reason);
    if (!block)
        return 0;
    CVsmServicesEventsStub& stub = receiver->stub;
    switch (block->code) {
    case MSG_REQUEST_LOAD_SESSION:
        stub.OnRequestLoadSession(block);
        break;
    case MSG_REQUEST_CREATE_SESSION:
        stub.OnRequestCreateSession(block);
        break;
    case MSG_REQUEST_EDIT_PERMISSIONS:
        stub.OnRequestEditPermissions(block);
        break;
    case MSG_EDIT_PERMISSIONS:
        stub.OnEditPermissions(block);
        break;
    case MSG_REQUEST_VESMAR_PREFS:
        stub.OnRequestVesmarPrefs(block);
        break;
    case MSG_USE_SESSION_REQUESTS:
        stub.OnUseSessionRequests(block);
        break;
    default:
        // Any other code goes to the flag request, which must refuse it.
        stub.OnCriticalOperation(block);
        break;
    }
    receiver->timeline.Take();
    return 0;
}
