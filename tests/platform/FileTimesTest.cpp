/*
 * Checks calendar conversion, file timestamps and free disk space against fixed instants and the
 * system's own answers. The conversion and file-time tests share a table of two instants an hour
 * apart that read the same on a New York clock, so code that goes through local time would confuse
 * them. The free-space tests compare with statvfs, then swap in a probe that supplies the figure.
 */
#include "platform/FileTimes.h"
#include "platform/CalendarTime.h"
#include "platform/FreeSpace.h"

#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

namespace platform = vsm::platform;
using vsm::test::CalendarFields;
using vsm::test::ScopedTimeZone;
using vsm::test::TempFolder;

// The autumn night the clocks go back in New York: 01:30 happens twice.
struct RepeatedHourCase {
    // 05:30 UTC less four hours and 06:30 UTC less five both give 01:30; the two calendar times
    // differ by 3600.
    int utcHour;
    std::time_t calendarTime;
    int localDaylightFlag;
};

constexpr RepeatedHourCase kRepeatedHour[] = {
    {5, 1636263000, 1}, // 01:30 EDT
    {6, 1636266600, 0}, // 01:30 EST
};

} // namespace

TEST(CalendarTime, UtcConversionsIgnoreTheMachinesZone) {
    // One zone is behind UTC and one ahead, so a slip into local time would shift the result in
    // either direction.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
        ScopedTimeZone scope(zone);
        const std::tm utc = CalendarFields(2003, 6, 15, 14, 30, 5);
        ASSERT_EQ(platform::utcCalendarTime(utc), std::time_t{1055687405}) << zone;
        const std::tm back = platform::utcTime(1055687405);
        EXPECT_EQ(back.tm_hour, 14) << zone;
        EXPECT_EQ(back.tm_mday, 15) << zone;
    }
}

TEST(CalendarTime, TheRepeatedAutumnHourKeepsBothInstantsApart) {
    ScopedTimeZone scope("America/New_York");
    for (const auto& c : kRepeatedHour) {
        const std::tm utc = CalendarFields(2021, 11, 7, c.utcHour, 30, 0);
        EXPECT_EQ(platform::utcCalendarTime(utc), c.calendarTime);
        const auto local = platform::localTimeOfUtc(utc);
        ASSERT_TRUE(local);
        EXPECT_EQ(local->tm_hour, 1);
        EXPECT_EQ(local->tm_min, 30);
        // Hour and minute match in both cases, so the flag has to tell them apart.
        EXPECT_EQ(local->tm_isdst, c.localDaylightFlag);
    }
}

TEST(CalendarTime, AnUnrepresentableTimeGivesNothing) {
    std::tm huge{};
    // Thirteen months past the last year a broken-down time can hold.
    huge.tm_year = INT_MAX;
    // Months count from 0, so 12 is January of the next year, and with tm_year at INT_MAX that
    // year no longer fits an int.
    huge.tm_mon = 12;
    huge.tm_mday = 1;
    EXPECT_FALSE(platform::utcCalendarTime(huge));
    EXPECT_FALSE(platform::localTimeOfUtc(huge));
    // One second before 1970 is a time, not a failure.
    EXPECT_EQ(platform::utcCalendarTime(CalendarFields(1969, 12, 31, 23, 59, 59)), -1);
}

TEST(FileTimes, ModificationTimeIsSetAndAccessTimeKept) {
    ScopedTimeZone scope("America/New_York");
    TempFolder folder;
    const std::string path = folder.file("take.wav");
    vsm::test::writeFile(path, "12345");
    // Access time comes first, then modification time; UTIME_OMIT leaves the second alone, so just
    // the access time is pinned.
    const timespec accessOnly[2] = {{1000000000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), accessOnly, 0), 0);

    for (const auto& c : kRepeatedHour) {
        ASSERT_TRUE(platform::setFileModificationTime(path, c.calendarTime));
        const auto status = platform::fileStatus(path);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->modificationTime, c.calendarTime);
        EXPECT_EQ(status->size, 5u);
        EXPECT_TRUE(status->isRegularFile);
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    }
    EXPECT_FALSE(platform::setFileModificationTime(folder.file("missing"), 0));
    // Also shows that the failed call above did not create the file.
    EXPECT_FALSE(platform::fileStatus(folder.file("missing")));
    const auto self = platform::fileStatus(folder.path());
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->isFolder);
    EXPECT_FALSE(self->isRegularFile);
}

TEST(FreeSpace, CountsWhatAnOrdinaryUserMayWriteAndAsksTheNearestFolder) {
    TempFolder folder;
    struct statvfs figures {};
    ASSERT_EQ(statvfs(folder.path().c_str(), &figures), 0);
    // f_bavail leaves out blocks reserved for privileged users and counts in f_frsize units;
    // widening first keeps the product from overflowing 32 bits.
    const uint64_t expected = uint64_t(figures.f_bavail) * figures.f_frsize;
    // Other processes write meanwhile; the figures only need to agree roughly.
    const auto near = [&](uint64_t value) {
        const uint64_t slack = 64ull << 20;
        // The slack is added on both sides because subtracting it from an unsigned figure below 64
        // MiB would wrap.
        return value + slack >= expected && value <= expected + slack;
    };
    EXPECT_TRUE(near(platform::freeDiskSpace(folder.path())));
    EXPECT_TRUE(near(platform::freeDiskSpace(folder.file("not/made/yet"))));
    EXPECT_EQ(platform::freeDiskSpace(""), 0u);
    const std::string file = folder.file("plain");
    vsm::test::writeFile(file, "x");
    // The nearest existing ancestor is a regular file, so the answer is 0 instead of the figure
    // for the folder above it.
    EXPECT_EQ(platform::freeDiskSpace(file + "/below"), 0u);
}

TEST(FreeSpace, AProbeScriptsTheFigures) {
    TempFolder folder;
    std::string asked;
    platform::setFreeSpaceProbe([&](const std::string& path) {
        asked = path;
        return uint64_t{1100};
    });
    EXPECT_EQ(platform::freeDiskSpace(folder.path()), 1100u);
    EXPECT_EQ(asked, folder.path());
    // The probe refers to the local asked, so it is cleared before that string goes away; real
    // figures then return.
    platform::setFreeSpaceProbe({});
    EXPECT_GT(platform::freeDiskSpace(folder.path()), 1100u);
}
