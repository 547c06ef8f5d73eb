#pragma once

#include <cstdint>

// The library drops a control application that leaves one of its blocks
// unanswered for the library's control-message time-out. While the control
// application answers a block, every wait for the server on that thread
// (a subscription's reply, a commit's answer, a cancel's outcome) ends by one
// deadline, half that time-out after the block came, whatever the server does
// and whatever the control application's own time-outs say: the waits of one
// answer never add up past the library's bound.
//
// The deadline belongs to the thread that opened the scope; a scope opened
// inside another keeps the earlier deadline. Outside any scope waits keep
// their own length.
class CHostAnswerScope {
public:
    // Half the library's control-message time-out from now.
    CHostAnswerScope();
    explicit CHostAnswerScope(int64_t milliseconds);
    ~CHostAnswerScope();
    CHostAnswerScope(const CHostAnswerScope&) = delete;
    CHostAnswerScope& operator=(const CHostAnswerScope&) = delete;

    // The share of the library's time-out one answer may spend waiting.
    static int64_t ShareMilliseconds();

private:
    int64_t m_previous;
};

// A wait of `milliseconds` on this thread, cut to what is left until its
// deadline (0 once it has passed); unchanged outside any scope. A negative
// wait (one without limit) is cut the same way.
int64_t WithinHostAnswer(int64_t milliseconds);
// True while this thread answers the library within a deadline.
bool IsAnsweringHost();
