// Folder views asked for through the real facade against the stand-in server.
#include "tests/server/FacadeFixture.h"

#include "platform/UserFolders.h"
#include "tests/support/TempFolder.h"
#include "transactions/FileViewFilter.h"

#include <set>
#include <string>
#include <vector>

namespace vsm::test {
namespace {

class ServerCommunicationViewTest : public FacadeFixture {
protected:
    std::set<std::string> ViewFiles() const {
        return filesEndingWith(platform::privateTempFolder(), ".vsm");
    }
};

TEST_F(ServerCommunicationViewTest, AViewIsHandedToTheSink) {
    ASSERT_TRUE(LogOnAnn());
    sink.log.Clear();
    ASSERT_TRUE(facade->GetFileSystemView(1, CFileViewFilter{}));
    ASSERT_TRUE(WaitForSink("OnFileSystemView"));
    EXPECT_EQ(sink.log.Matching("OnFileSystemView"),
              (std::vector<std::string>{"OnFileSystemView Projects 0"}));
    // The browser owns the file from here; this test plays the browser.
    for (const std::string& path : ViewFiles())
        unlink(path.c_str());
}

// A pending view, whether still queued or waiting for its answer, is cancelled
// when session creation is reset: it reports the cancel and leaves no file.
TEST_F(ServerCommunicationViewTest, ResetSessionCreationCancelsAPendingView) {
    ASSERT_TRUE(LogOnAnn());
    const std::set<std::string> before = ViewFiles();
    for (const bool queued : {true, false}) {
        SCOPED_TRACE(queued ? "queued" : "awaiting its answer");
        sink.log.Clear();
        if (queued) {
            Handler().PauseHandler(true);
        } else {
            ASSERT_TRUE(
                Stand().Command(R"({"cmd": "next_answer", "type": 40, "action": "withhold"})"));
        }
        ASSERT_TRUE(facade->GetFileSystemView(1, CFileViewFilter{}));
        if (!queued) {
            ASSERT_TRUE(Stand().WaitFor(R"({"cmd": "held"})", "\"type\": 40"));
        }
        facade->ResetSessionCreation();
        Handler().PauseHandler(false);
        ASSERT_TRUE(WaitForSink("OnFileSystemViewFailed"));
        ASSERT_TRUE(WaitIdle());
        EXPECT_EQ(sink.log.Matching("OnFileSystemView"),
                  (std::vector<std::string>{"OnFileSystemViewFailed 0x40103 1"}));
        EXPECT_EQ(ViewFiles(), before);
    }
}

} // namespace
} // namespace vsm::test
