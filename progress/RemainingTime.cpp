/*
 * Turns whole seconds into English phrases and byte counts into short sizes. Both phrase functions
 * split the seconds into hours, minutes and seconds and share the wording below an hour; from one
 * hour on each has its own.
 */
#include "progress/RemainingTime.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace {

struct Parts {
    int64_t hours, minutes, seconds;
};

Parts Split(int64_t remaining) {
    // Hours are not wrapped into days: 3725 seconds become 1 hour, 2 minutes, 5 seconds.
    return {remaining / 3600, (remaining / 60) % 60, remaining % 60};
}

std::ostringstream Stream() {
    std::ostringstream text;
    // Keeps the program's global locale from changing the decimal point or grouping digits.
    text.imbue(std::locale::classic());
    return text;
}

// The phrase below an hour, shared by both kinds.
std::string UnderAnHour(const Parts& p) {
    std::ostringstream text = Stream();
    if (p.minutes > 0) {
        text << "About " << p.minutes << ' ';
        // True from 15 seconds on: 74 seconds read "About 1 minute", 75 read "About 1 1/2
        // minutes", and so does everything up to 119.
        if ((p.seconds + 15) / 30 > 0)
            text << "1/2 minutes ";
        else
            text << (p.minutes == 1 ? "minute " : "minutes ");
        text << "remaining";
    } else if (p.seconds > 0) {
        text << "About " << p.seconds << (p.seconds == 1 ? " second " : " seconds ") << "remaining";
    }
    // Still empty when neither branch ran, which covers zero and negative times.
    return text.str();
}

} // namespace

std::string TimeTaskRemainingPhrase(int64_t seconds) {
    const Parts p = Split(seconds);
    if (p.hours < 1)
        return UnderAnHour(p);
    std::ostringstream text = Stream();
    text << "About " << p.hours << ' ';
    // The same rule with minutes: 2 hours 20 minutes gives 35 / 30 = 1, so "About 2 1/2 hours".
    if ((p.minutes + 15) / 30 > 0)
        text << "1/2 hours ";
    else
        text << (p.hours == 1 ? "hour " : "hours ");
    text << "remaining";
    return text.str();
}

std::string AggregateRemainingPhrase(int64_t seconds) {
    const Parts p = Split(seconds);
    if (p.hours < 1)
        return UnderAnHour(p);
    // Compares whole hours, so 48 hours 59 minutes is still spelled out.
    if (p.hours > 48)
        return "Over 48 hours remaining";
    std::ostringstream text = Stream();
    text << "About " << p.hours << ' ' << (p.hours == 1 ? "hour " : "hours ");
    if (p.minutes >= 1)
        text << p.minutes << ' ' << (p.minutes > 1 ? "minutes " : "minute ");
    text << "remaining";
    return text.str();
}

std::string ProgressSizeText(int64_t bytes) {
    std::ostringstream text = Stream();
    // Affects only the two divided values; a count below 1024 is an integer and prints without
    // decimals or unit.
    text << std::fixed << std::setprecision(1);
    if (bytes < 1024)
        text << bytes;
    else if (bytes < 1048576)
        text << static_cast<double>(bytes) / 1024 << " KB";
    else
        text << static_cast<double>(bytes) / 1048576 << " MB";
    return text.str();
}
