#pragma once

// The body of a join-session answer as the server writes it: the session's
// users, folder, name, dates, notes, the delivery's five sizes, its custom
// information and the ownership table.
#include "tests/transactions/WireFrame.h"

#include <string>

namespace vsm::test {

inline WireBody JoinBody(const std::string& notes = "notes") {
    WireBody body;
    body.Int32(2).Int32(9).String("zed").Int32(3).String("amy");
    body.Int32(1).String("Songs").Int32(44).String("Take 1");
    body.Int32(0).Int32(0).Int32(2).Int32(1).Int32(0);
    body.String("{00000000-0000-0000-0000-000000000000}").Int32(3).String("amy");
    body.Int32((124 << 16) | (5 << 8) | 17).Int32((10 << 16) | (30 << 8) | 5);
    body.Int32((124 << 16) | (5 << 8) | 18).Int32(0);
    body.String(notes);
    for (int64_t size : {10, 1, 2, 3, 4})
        body.Int64(size);
    body.Int32(3).Byte('x').Byte('y').Byte('z');
    // Ownership: user 9 owns one object, user 3 none.
    body.Int32(9).Int32(1).Int32(1).Int32(2).Int32(3).Int32(4);
    body.Int32(3).Int32(0);
    return body;
}

} // namespace vsm::test
