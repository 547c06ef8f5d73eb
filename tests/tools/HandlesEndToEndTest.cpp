// A host that works through handles alone: a scripted run against the
// stand-in control application, its output compared line by line with ids
// replaced by the names the script gave them.
#include "tests/tools/HostAndStub.h"

#include "tools/script/ScriptLine.h"

#include <filesystem>
#include <map>
#include <regex>

namespace {

using vsm::test::HostAndStub;

// Ids differ from run to run, so a test cannot write them into its expected output. This fixture
// turns the host's lines into text that stays the same: the tests run their commands through Host,
// then compare the whole of NamedLines at once.
class HandlesEndToEnd : public HostAndStub {
protected:
    // The lines since the mark with every id the script named replaced by
    // "<name>".
    std::vector<std::string> NamedLines() const {
        // Maps an id, braces included, to its bracketed name. This first pass reads the whole
        // output before the second replaces anything, so an id is also replaced on a line printed
        // ahead of the one that names it.
        std::map<std::string, std::string> names;
        for (const std::string& line : HostLines()) {
            const auto words = vsm::tools::SplitWords(line);
            // An answer "project p {id}" has three words and files {id} under <p>. The count is
            // checked first, which keeps the indexes in range and passes over lines of another
            // shape.
            if (words.size() == 3 && words[0] == "project")
                names[words[2]] = "<" + words[1] + ">";
            // Here the kind comes before the name: "new clip c {id}" files {id} under <c>. An
            // entry stays after its object is removed.
            if (words.size() == 4 && words[0] == "new")
                names[words[3]] = "<" + words[2] + ">";
        }
        std::vector<std::string> lines;
        // Matches lower-case hex digits and hyphens, 36 of them between braces, which is how the
        // map's keys are spelled too. It is a named object because the iterators below keep a
        // pointer to it.
        const std::regex id("\\{[0-9a-f-]{36}\\}");
        for (std::string line : HostLines()) {
            std::string named;
            auto last = line.cbegin();
            // A default-built sregex_iterator is the end marker. Taking "value f parent {id}" as
            // an example, the one match copies "value f parent " and then <e>, and leaves an empty
            // tail.
            for (std::sregex_iterator it(line.begin(), line.end(), id), end; it != end; ++it) {
                // Copies the text between the previous match and this one unchanged.
                named.append(last, line.cbegin() + it->position());
                // An id that no answer named is left as it stands, so a stray object shows up in
                // the comparison with its raw id.
                const auto found = names.find(it->str());
                named += found == names.end() ? it->str() : found->second;
                last = line.cbegin() + it->position() + it->length();
            }
            // The tail after the last match, or the whole line when it holds no id.
            named.append(last, line.cend());
            lines.push_back(named);
        }
        return lines;
    }
};

} // namespace

// Builds one object of each kind under its parent, reads the tree back by walks, gets and
// versions, then tries commands on a removed object, a second project and a handle of the wrong
// kind.
TEST_F(HandlesEndToEnd, AProjectMadeThroughHandlesAlone) {
    const std::string wave = SmallWave();
    const std::string folder = ProjectFolder();
    LogOnAndEnterStudio();
    // Order matters: a line may name only what an earlier line made, so arrangement a comes before
    // track t, t before clip-event e, and e before fade f. Paths are percent-encoded because the
    // script splits its lines at spaces.
    const std::vector<std::string> script = {
        "project p",
        "set p name Demo",
        "set p folder " + vsm::tools::PercentEncode(folder),
        "new arrangement a p",
        "set a tempo 120",
        "get a tempo",
        "new track t a",
        "new clip-event e t",
        "new fade f e",
        "new cross-fade x t",
        "set x in-event e",
        "new clip c p",
        "set c length 44100",
        "get c length",
        "set e clip-ref c",
        "new asset s p",
        "set s data-kind audio",
        "set s source " + vsm::tools::PercentEncode(wave),
        "set c asset-ref s",
        "new custom o p",
        "set o data 0102030405",
        "get o data",
        "set t custom-ref o",
        "walk t refs",
        "walk p arrangements",
        "walk p clips",
        "walk p assets",
        "walk p customs",
        "walk a tracks",
        "walk t events",
        "walk t cross-fades",
        "walk e fades",
        "get f parent",
        "versions p",
        "versions s",
        "versions t",
        "versions e",
        "versions o",
        "new clip gone p",
        "remove gone",
        "get gone name",
        "project second",
        "handle wrong c project",
        "tree",
    };
    // Host returns once its line has run, so after the loop the output is complete and needs no
    // further wait.
    for (const std::string& line : script)
        Host(line);
    // The whole list must match in order, so a missing or extra line fails the test. The set
    // commands have no line here, which means an error printed by one of them would show. In the
    // tree lines the number is the depth, from project at 0 to fade at 4, and the name comes last:
    // only p was given one, so the others end in a space.
    EXPECT_EQ(NamedLines(), (std::vector<std::string>{
                                "project p <p>",
                                "new arrangement a <a>",
                                "value a tempo 120",
                                "new track t <t>",
                                "new clip-event e <e>",
                                "new fade f <f>",
                                "new cross-fade x <x>",
                                "new clip c <c>",
                                "value c length 44100",
                                "new asset s <s>",
                                "new custom o <o>",
                                "value o data 0102030405",
                                "walk t refs <o>",
                                "count t refs 1",
                                "walk p arrangements <a>",
                                "count p arrangements 1",
                                "walk p clips <c>",
                                "count p clips 1",
                                "walk p assets <s>",
                                "count p assets 1",
                                "walk p customs <o>",
                                "count p customs 1",
                                "walk a tracks <t>",
                                "count a tracks 1",
                                "walk t events <e>",
                                "count t events 1",
                                "walk t cross-fades <x>",
                                "count t cross-fades 1",
                                "walk e fades <f>",
                                "count e fades 1",
                                "value f parent <e>",
                                "versions p object2",
                                "versions s object2 asset2 asset3",
                                "versions t object2 track2",
                                "versions e object2 clipevent2",
                                "versions o object2",
                                "new clip gone <gone>",
                                "removed gone",
                                "throw CVsmLogicException 0x88140101",
                                "throw CVsmLogicException 0x88140100",
                                "handle wrong -",
                                "tree 0 project <p> Demo",
                                "tree 1 arrangement <a> ",
                                "tree 2 track <t> ",
                                "tree 3 clip-event <e> ",
                                "tree 4 fade <f> ",
                                "tree 3 cross-fade <x> ",
                                "tree 1 clip <c> ",
                                "tree 1 asset <s> ",
                                // The host set no format: the source's is bare.
                                "format <s> 1 1 throw CVsmLogicException 0x88140110 size 0",
                                "format <s> 1 2 throw CVsmLogicException 0x88140110 size 64",
                                "tree 1 custom <o> ",
                            }));
}

// The session and media commands a driver types: each reaches the control
// application as its message; the local media is shown with its size.
TEST_F(HandlesEndToEnd, SessionAndMediaCommandsReachTheControlApplication) {
    // Both files are made before the log-on; their paths are put into the script further down.
    const std::string wave = SmallWave();
    const std::string folder = ProjectFolder();
    LogOnAndEnterStudio();
    // The session name is one word of the script: Take%202 stands for "Take 2".
    Host("create-session Take%202 48000 24");
    // StubShows searches the record from its beginning, not from the mark. The check means
    // something because the number 109 has not been waited for before; the log-on waited for 107.
    EXPECT_TRUE(StubShows("recv 1 109 ")) << StubRecord();
    Host("load-session 13");
    EXPECT_TRUE(StubShows("recv 1 108 ")) << StubRecord();
    Host("project p");
    Host("set p folder " + vsm::tools::PercentEncode(folder));
    Host("new asset s p");
    Host("set s source " + vsm::tools::PercentEncode(wave));
    // The format the host gives what it recorded travels with the asset.
    Host("media-format s 1 2 1 44100 16");
    // The tree shows the format just set: "1 2 1 44100 16" comes back as "1 2 audio 1 44100 16",
    // while 1 1, which was given none, still answers with the exception.
    Host("tree");
    Host("media s");
    Host("request-media s");
    EXPECT_TRUE(StubShows("recv 1 101 ")) << StubRecord();
    // The mark has not moved since LogOnAndEnterStudio, so this one list covers the session
    // commands and the media commands together. The project has no name in this test, hence the
    // space that ends its tree line.
    EXPECT_EQ(NamedLines(), (std::vector<std::string>{
                                "done create-session",
                                "done load-session",
                                "project p <p>",
                                "new asset s <s>",
                                "done media-format",
                                "tree 0 project <p> ",
                                "tree 1 asset <s> ",
                                "format <s> 1 1 throw CVsmLogicException 0x88140110 size 0",
                                "format <s> 1 2 audio 1 44100 16 size 64",
                                "media s 1 2 64 " + vsm::tools::PercentEncode(wave),
                                "requested s 1",
                            }));
}
