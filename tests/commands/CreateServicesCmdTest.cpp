// The table from message code to command class and the command factories.
#include "commands/CreateServicesCmd.h"
#include "commands/VsmServicesCmd.h"
#include "foundation/CommandClassIds.h"
#include "foundation/Factory.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The class id is held by reference, not copied, so that a test can compare its address with that
// of the constant.
struct CodeClass {
    int32_t code;
    const CId& classId;
};

// Twenty-four rows, 400 to 423 without a gap. The figure 24 in the child process below has to
// change along with this table.
const CodeClass kCodeClasses[] = {
    {400, CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD},
    {401, CLSID_LOGON_COMPLETE_NOTIFICATION_CMD},
    {402, CLSID_LOGOFF_NOTIFICATION_CMD},
    {403, CLSID_BROADCAST_COMPLETE_NOTIFICATION_CMD},
    {404, CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD},
    {405, CLSID_MEDIA_DOWNLOAD_FAILED_NOTIFICATION_CMD},
    {406, CLSID_MEDIA_COMPRESSED_NOTIFICATION_CMD},
    {407, CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD},
    {408, CLSID_MEDIA_DECOMPRESSED_NOTIFICATION_CMD},
    {409, CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD},
    {410, CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD},
    {411, CLSID_LEAVE_STUDIO_NOTIFICATION_CMD},
    {412, CLSID_STUDIO_PROJECT_CREATE_NOTIFICATION_CMD},
    {413, CLSID_STUDIO_PROJECT_DELETE_NOTIFICATION_CMD},
    {414, CLSID_PROJECT_RECEIVE_FAILED_NOTIFICATION_CMD},
    {415, CLSID_LOAD_SESSION_NOTIFICATION_CMD},
    {416, CLSID_LOAD_SESSION_FAILED_NOTIFICATION_CMD},
    {417, CLSID_LOAD_SESSION_REQUEST_NOTIFICATION_CMD},
    {418, CLSID_PERMISSIONS_CHANGED_NOTIFICATION_CMD},
    {419, CLSID_SET_OWNERSHIP_NOTIFICATION_CMD},
    {420, CLSID_REQUEST_OWNERSHIP_NOTIFICATION_CMD},
    {421, CLSID_ADD_USER_NOTIFICATION_CMD},
    {422, CLSID_DROP_USER_NOTIFICATION_CMD},
    {423, CLSID_INIT_OWNERSHIP_NOTIFICATION_CMD},
};

// A factory that makes nothing, only there to find the head of the list.
class NullFactory : public CAbstractFactory {
public:
    CDynamic* CreateObject(const CId&) override { return nullptr; }
};

// The number of factories on the list of internal objects.
int InternalFactoryCount() {
    // A new element's successor is the element that headed the list before it, so walking from
    // there counts the others and leaves the probe out. The element is declared after the factory
    // it points to and is therefore destroyed first.
    NullFactory probe;
    CFactoryListElement head(&probe, false);
    int count = 0;
    for (const CFactoryListElement* e = head.GetNext(); e; e = e->GetNext())
        ++count;
    return count;
}

} // namespace

TEST(CreateServicesCmd, EachCodeMakesItsClass) {
    for (const CodeClass& entry : kCodeClasses) {
        std::unique_ptr<CVsmServicesCmd> command(CreateServicesCmd(entry.code));
        ASSERT_NE(command, nullptr) << entry.code;
        EXPECT_EQ(command->GetClassId(), entry.classId) << entry.code;
        // Equal value is not enough here: the command must return a reference to the constant and
        // not to a copy.
        EXPECT_EQ(&command->GetClassId(), &entry.classId) << "the constant itself";
    }
    // Codes just outside the range on both sides, zero, and a negated valid code, which would slip
    // through if the sign were dropped.
    for (const int32_t code : {0, 399, 424, 425, -400})
        EXPECT_EQ(CreateServicesCmd(code), nullptr) << code;
    EXPECT_EQ(CreateObjectByClassId(CLSID_ASSET_NEW_RENDERING_NOTIFICATION_CMD), nullptr)
        << "the new-rendering command has no factory";
}

// A fresh process, so that no earlier test has made the table yet.
VSM_TEST_CHILD(factoriesOnce) {
    // Before the first call none of the classes can be made by id. The exit codes 1 to 4 tell
    // which step failed; 0 means that all passed.
    for (const CodeClass& entry : kCodeClasses)
        if (CreateObjectByClassId(entry.classId))
            return 1;
    const int before = InternalFactoryCount();
    // A single code is asked for, yet all 24 factories must appear. Deleting the command leaves
    // the factories enrolled.
    delete CreateServicesCmd(400);
    if (InternalFactoryCount() != before + 24)
        return 2;
    for (const CodeClass& entry : kCodeClasses) {
        std::unique_ptr<CDynamic> made(CreateObjectByClassId(entry.classId));
        auto* command = dynamic_cast<CVsmServicesCmd*>(made.get());
        if (!command || command->GetClassId() != entry.classId)
            return 3;
    }
    // Runs past both ends of the table. Codes without a command give null, which delete accepts,
    // and the count must not grow with further calls.
    for (int32_t code = 399; code <= 425; ++code)
        delete CreateServicesCmd(code);
    return InternalFactoryCount() == before + 24 ? 0 : 4;
}

TEST(CreateServicesCmd, TheFirstCallEnrollsTheTwentyFourFactoriesOnce) {
    EXPECT_EQ(vsm::test::ChildProcess::start("factoriesOnce").wait(), 0);
}
