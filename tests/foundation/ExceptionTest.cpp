/*
 * Pins down how an error code decides the exception class and the description, and what an
 * exception carries through construction, cloning, copying and reporting. The class test raises
 * errors both by VSM_THROW and by NewVsmException, while the object tests read the stored texts
 * back through TakeText. Two pieces of state lie outside the exceptions, the log and the report
 * handler: the log has to be in place before the exception is built, and the handler is reset
 * after use.
 */
#include "foundation/ErrorTable.h"
#include "foundation/Memory.h"
#include "foundation/VsmException.h"
#include "tests/foundation/TakenText.h"
#include "tests/support/ScopedTestLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Compares the exact dynamic type, so a derived class does not count: a CVsmLogicException fails
// Is<CVsmNonFatalException> although it can be cast to that class.
template <class T> bool Is(const CVsmException& e) {
    return typeid(e) == typeid(T);
}

} // namespace

TEST(ExceptionClass, ChosenByTheCodesBits) {
    struct Case {
        uint32_t code;
        VsmExceptionClass expected;
    };
    // The rows show the order in which the bits decide. With 0x08000000 set the class is NonFatal,
    // or Logic if 0x00100000 is set as well; otherwise 0x04000000 gives Fatal, and neither bit
    // gives Internal. 0x8C140000 has both high bits and is still Logic, so 0x08000000 goes first;
    // 0x80100000 stays Internal, so 0x00100000 means nothing alone.
    const Case cases[] = {
        {0x88140121, VsmExceptionClass::Logic},    {0x88140101, VsmExceptionClass::Logic},
        {0x88040101, VsmExceptionClass::NonFatal}, {0x8804A000, VsmExceptionClass::NonFatal},
        {0x84140100, VsmExceptionClass::Fatal},    {0x8404A100, VsmExceptionClass::Fatal},
        {0x80000001, VsmExceptionClass::Internal}, {0x80100000, VsmExceptionClass::Internal},
        {0x84100000, VsmExceptionClass::Fatal},    {0x8C140000, VsmExceptionClass::Logic},
    };
    for (const auto& c : cases) {
        // The trace prints in decimal: a failure in the first row shows 2283012385 for 0x88140121.
        SCOPED_TRACE(c.code);
        const VsmErrorType code = VsmCode(c.code);
        EXPECT_EQ(VsmExceptionClassOf(code), c.expected);
        try {
            VSM_THROW(code, CVesmarId(0, 0, 0, 9), "Test::Throw");
        } catch (const CVsmException& e) {
            // The catch by reference keeps the dynamic type that the checks below depend on.
            EXPECT_EQ(e.GetVsmErrorType(), code);
            EXPECT_EQ(e.GetVesmarId(), CVesmarId(0, 0, 0, 9));
            switch (c.expected) {
            case VsmExceptionClass::Logic:
                EXPECT_TRUE(Is<CVsmLogicException>(e));
                // Logic exceptions are also non-fatal ones, so a handler for the non-fatal class
                // receives both.
                EXPECT_NE(dynamic_cast<const CVsmNonFatalException*>(&e), nullptr);
                break;
            case VsmExceptionClass::NonFatal:
                EXPECT_TRUE(Is<CVsmNonFatalException>(e));
                break;
            case VsmExceptionClass::Fatal:
                EXPECT_TRUE(Is<CVsmFatalException>(e));
                break;
            case VsmExceptionClass::Internal:
                EXPECT_TRUE(Is<CVsmInternalException>(e));
                // In the same way a handler for fatal exceptions also receives internal ones.
                EXPECT_NE(dynamic_cast<const CVsmFatalException*>(&e), nullptr);
                break;
            }
        }
        // The caller owns the heap object and deletes it through the base class.
        std::unique_ptr<CVsmException> onHeap(
            NewVsmException(code, CVesmarId::NoId(), 1, "file", "context"));
        ASSERT_NE(onHeap, nullptr);
        EXPECT_EQ(VsmExceptionClassOf(onHeap->GetVsmErrorType()), c.expected);
    }
}

TEST(ErrorDescription, TextsOfEachFamily) {
    struct Case {
        uint32_t code;
        const char* text;
    };
    // Three ranges meet here. Codes below 0x40000 are looked up as system errors, so EACCES gives
    // the system's text and the unassigned 0x3FFFF the unknown text. From 0x40000 up to 0x7FFFFFFF
    // a code counts as success unless it has a text of its own, as 0x00040100 does. With the top
    // bit set, a code without a text is unknown, even one like 0x88140121 that has a proper
    // exception class.
    const Case cases[] = {
        {0, "Completed successfully."},
        {0x40000, "Completed successfully."},
        {0x00040103, "Completed successfully."},
        {0x7FFFFFFF, "Completed successfully."},
        {0x00040100, "End of list has been reached. The object was not found."},
        {0x00040101, "The specified media has already been compressed on the local machine."},
        {0x8404A100, "Unable to create a rendering thread"},
        {0x84140101, "This method has not been implemented"},
        {0x88040101, "The call to Vesmar Services timed out."},
        {0x88040114,
         "The requested ftp transaction could not be completed.  See the vesmarservices log."},
        {0x8804B008, "Unable to delete the specified file"},
        {0x8814010B, "More data available."},
        {0x88140125, "The file name cannot contain the characters \\/:*?\"<>|"},
        {0x88140126, "Post/receive is already enabled."},
        {0x88140121, "Unknown error condition."},
        {0x88140122, "Unknown error condition."},
        {0x80000001, "Unknown error condition."},
        {0x3FFFF, "Unknown error condition."},
        {EACCES, "Permission denied"},
        {ENOENT, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(VsmErrorDescription(VsmCode(c.code)), c.text);
    }
}

// The library and this test must be built with the same VSM_CONTROL_BUILD setting, or the expected
// texts belong to the other branch.
TEST(ErrorDescription, TwoRowsDifferBetweenTheBuilds) {
#ifdef VSM_CONTROL_BUILD
    EXPECT_EQ(VsmErrorDescription(VSM_E_CONNECTION), "Unable to establish a connection.");
    EXPECT_EQ(VsmErrorDescription(VSM_E_UNKNOWN), "Unknown Error.");
#else
    EXPECT_EQ(VsmErrorDescription(VSM_E_CONNECTION),
              "Unable to establish a connection to the Vesmar Network.");
    EXPECT_EQ(VsmErrorDescription(VSM_E_UNKNOWN),
              "Unknown Error. Please report to Vesmar Network.");
#endif
}

TEST(Exception, CarriesItsFieldsAndLogsOnConstruction) {
    ScopedTestLog log;
    CVsmNonFatalException e(VSM_E_TIMEOUT, CVesmarId(1, 2, 3, 4), 120, "foundation/Lock.cpp",
                            "Acquire lock timeout");
    EXPECT_EQ(e.GetVsmErrorType(), VSM_E_TIMEOUT);
    EXPECT_EQ(e.GetLineNumber(), 120);
    EXPECT_EQ(TakeText(e.GetSourceFileCopy()), "foundation/Lock.cpp");
    EXPECT_EQ(TakeText(e.GetContextCopy()), "Acquire lock timeout");
    EXPECT_EQ(TakeText(e.GetDescriptionCopy()), "The call to Vesmar Services timed out.");
    const std::string text = log.Text();
    // The doubled full stop is right: the description ends in one and the log line adds its own.
    // The id prints its four numbers as 32-bit hexadecimal with the middle two split in halves, so
    // 2 and 3 become 0000-0002 and 0000-0003.
    EXPECT_NE(text.find("UTIL, CVsmException::LogException, The call to Vesmar Services timed "
                        "out.. Exception thrown from foundation/Lock.cpp On line: 120 From "
                        "VesmarObject: {00000001-0000-0002-0000-000300000004} Acquire lock "
                        "timeout"),
              std::string::npos)
        << text;
}

TEST(Exception, DefaultBuiltIsUnknownEmptyAndSilent) {
    ScopedTestLog log;
    // Taken before construction, so that equal text afterwards proves that nothing was logged.
    const std::string before = log.Text();
    CVsmFatalException e;
    EXPECT_EQ(e.GetVsmErrorType(), VSM_E_UNKNOWN);
    EXPECT_TRUE(!e.GetVesmarId());
    EXPECT_EQ(e.GetLineNumber(), 0);
    EXPECT_EQ(TakeText(e.GetSourceFileCopy()), "");
    EXPECT_EQ(TakeText(e.GetContextCopy()), "");
    EXPECT_EQ(log.Text(), before);
}

TEST(Exception, ClonesKeepTheClassAndOnlyTheNonFatalDropsItsContext) {
    CVsmFatalException fatal(VSM_E_NULL_POINTER, CVesmarId(0, 0, 0, 1), 10, "a.cpp", "A::F");
    CVsmNonFatalException nonFatal(VSM_E_TIMEOUT, CVesmarId(0, 0, 0, 2), 20, "b.cpp", "B::G");
    CVsmLogicException logic(VSM_E_ARGUMENT, CVesmarId(0, 0, 0, 3), 30, "c.cpp", "C::H");
    CVsmInternalException internal(VsmCode(0x80000001), CVesmarId(0, 0, 0, 4), 40, "d.cpp", "D::I");
    struct Case {
        CVsmException* source;
        const char* context;
    };
    // The logic exception keeps its context although its base class drops it, so its clone cannot
    // simply follow the non-fatal one.
    const Case cases[] = {{&fatal, "A::F"}, {&nonFatal, ""}, {&logic, "C::H"}, {&internal, "D::I"}};
    for (const auto& c : cases) {
        std::unique_ptr<CVsmException> clone(c.source->Clone());
        ASSERT_NE(clone, nullptr);
        // typeid needs the object, not the pointer, to report the dynamic type.
        const CVsmException& cloned = *clone;
        EXPECT_EQ(typeid(cloned), typeid(*c.source));
        EXPECT_EQ(clone->GetVsmErrorType(), c.source->GetVsmErrorType());
        EXPECT_EQ(clone->GetVesmarId(), c.source->GetVesmarId());
        EXPECT_EQ(clone->GetLineNumber(), c.source->GetLineNumber());
        EXPECT_EQ(TakeText(clone->GetSourceFileCopy()), TakeText(c.source->GetSourceFileCopy()));
        EXPECT_EQ(TakeText(clone->GetContextCopy()), c.context);
    }
}

TEST(Exception, CopiesOwnTheirTexts) {
    auto original = std::make_unique<CVsmLogicException>(VSM_E_MORE_DATA, CVesmarId::NoId(), 7,
                                                         "x.cpp", "X::Y");
    EXPECT_EQ(TakeText(original->GetDescriptionCopy()), "More data available.");
    CVsmLogicException copy(*original);
    CVsmLogicException assigned;
    assigned = *original;
    // The original dies before the copies are read, so a copy that merely shared its text pointers
    // would now read released memory.
    original.reset();
    for (CVsmLogicException* e : {&copy, &assigned}) {
        EXPECT_EQ(e->GetVsmErrorType(), VSM_E_MORE_DATA);
        EXPECT_EQ(e->GetLineNumber(), 7);
        EXPECT_EQ(TakeText(e->GetSourceFileCopy()), "x.cpp");
        EXPECT_EQ(TakeText(e->GetContextCopy()), "X::Y");
        EXPECT_EQ(TakeText(e->GetDescriptionCopy()), "More data available.");
    }
    const auto& assignedItself = assigned; // assignment to itself
    // An assignment that released its old texts before reading the source would destroy the very
    // texts it is about to copy.
    assigned = assignedItself;
    EXPECT_EQ(TakeText(assigned.GetContextCopy()), "X::Y");
}

TEST(Exception, NullTextsAreTakenAsEmpty) {
    CVsmFatalException e(VSM_E_UNKNOWN, CVesmarId::NoId(), 1, nullptr, nullptr);
    EXPECT_EQ(TakeText(e.GetSourceFileCopy()), "");
    EXPECT_EQ(TakeText(e.GetContextCopy()), "");
}

TEST(Exception, ReportGoesToTheInstalledHandler) {
    // Static, because a lambda without captures can reach no ordinary local variable.
    static std::string reported;
    CVsmException::SetReportHandler([](const char* text) { reported = text; });
    CVsmLogicException e(VSM_E_NOT_LOGGED_IN, CVesmarId::NoId(), 1, "", "");
    e.ReportVsmError();
    // The handler belongs to the class, not to the exception, and would otherwise stay installed
    // for later tests.
    CVsmException::SetReportHandler(nullptr);
    EXPECT_EQ(reported, "Not currently logged in to Vesmar Services.");
}
