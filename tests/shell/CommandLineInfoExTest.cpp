// The command line by its flag rule: a flag takes the next plain parameter as
// its value ("TRUE" without one), and the first plain parameter is the file
// name even when it is a flag's value.
#include "shell/CommandLineInfoEx.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One command line with what parsing it must give. `arguments` starts with the program name, as
// argv does. `value` is an optional so that a flag that was not given (nullopt) stays apart from
// one given without a value ("TRUE").
struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* flag;
    std::optional<std::string> value;
    std::string fileName;
};

// Names the case in test listings.
void PrintTo(const LineCase& entry, std::ostream* out) {
    *out << entry.name;
}

class CommandLineRule : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineRule, GivesTheFlagsValueAndTheFileName) {
    const LineCase& line = GetParam();
    const CCommandLineInfoEx parsed = CCommandLineInfoEx::Parse(line.arguments);
    // The flag is looked up by its name without the leading dash. Optionals are compared here, so
    // an absent flag cannot pass for one with a value.
    EXPECT_EQ(parsed.Lookup(line.flag), line.value);
    EXPECT_EQ(parsed.GetFileName(), line.fileName);
}

// The line ends inside this value must come through parsing unchanged, which VersionWithLineEnds
// checks.
const std::string kVersion = "3PA2.0\r\nSDK2.7.511.0\r\nAPI2.7.511.0";

// Take "-a -umaWnd 7": another flag follows "-a", so "-a" reads "TRUE"; "-umaWnd" takes "7", which
// is also the first plain parameter and so the file name. In "-umaWnd 1 2" the "2" ends up as
// neither. The closing lambda makes the case name part of the test name, so names must be unique
// and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineRule,
    ::testing::Values(
        LineCase{"LibraryLaunch",
                 {"VesmarControl", "-umaWnd", "1234", "-vendorId",
                  "{5eed0051-0000-7e57-0000-000000000001}", "-vendorVersion", kVersion},
                 "umaWnd",
                 "1234",
                 "1234"},
        LineCase{"VersionWithLineEnds",
                 {"VesmarControl", "-umaWnd", "1234", "-vendorVersion", kVersion},
                 "vendorVersion",
                 kVersion,
                 "1234"},
        LineCase{"FlagWrittenLast", {"VesmarControl", "-umaWnd"}, "umaWnd", "TRUE", ""},
        LineCase{"ValueGoesToTheSecondFlagOnly",
                 {"VesmarControl", "-a", "-umaWnd", "7"},
                 "a",
                 "TRUE",
                 "7"},
        LineCase{"SecondFlagTakesIt", {"VesmarControl", "-a", "-umaWnd", "7"}, "umaWnd", "7", "7"},
        LineCase{"PlainWithoutFlagChangesNoFlag",
                 {"VesmarControl", "ticket.vxn", "-umaWnd"},
                 "umaWnd",
                 "TRUE",
                 "ticket.vxn"},
        LineCase{
            "SecondPlainIsNoValue", {"VesmarControl", "-umaWnd", "1", "2"}, "umaWnd", "1", "1"},
        LineCase{"ProgramNameIsNoParameter", {"VesmarControl"}, "umaWnd", std::nullopt, ""},
        LineCase{"AbsolutePathIsNoFlag",
                 {"VesmarControl", "/tmp/a.vxn"},
                 "tmp/a.vxn",
                 std::nullopt,
                 "/tmp/a.vxn"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

} // namespace
