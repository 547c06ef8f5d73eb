#pragma once

#include "tests/support/DevServer.h"
#include "tests/transactions/WireFrame.h"
#include "transactions/Request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vsm::test {

// A request as a test makes it, and the frame it must put on the wire.
struct RequestCase {
    const char* name;
    std::function<std::unique_ptr<CRequest>()> make;
    WireFrame expected;
};

// Sends every case's request, in order on the one connection the stand-in
// holds, and expects the stand-in to have decoded each as written.
inline void ExpectTheStandInDecodesEach(DevServer& stand, const std::vector<RequestCase>& cases,
                                        int32_t txn) {
    for (const RequestCase& test : cases) {
        std::unique_ptr<CRequest> request = test.make();
        request->SetPart(1, 1);
        request->SetTxnNumber(txn);
        request->Send();
    }
    // One connection keeps the order: once the last has arrived, all have.
    ASSERT_TRUE(stand.WaitFor(R"({"cmd": "requests", "count": 1})",
                              cases.back().expected.Described(), 10000))
        << stand.Control(R"({"cmd": "requests", "count": 1})");
    const std::string decoded =
        stand.Control(R"({"cmd": "requests", "count": )" + std::to_string(cases.size()) + "}");
    for (const RequestCase& test : cases)
        EXPECT_NE(decoded.find(test.expected.Described()), std::string::npos)
            << test.name << ": " << test.expected.Described() << "\n"
            << decoded;
}

} // namespace vsm::test
