#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstdint>
#include <string>

// The failure reported at public interfaces and by utilities: a result code,
// the object it concerns, where it was thrown and a context text naming the
// operation. Every exception built with a code writes itself to the log at
// once, so a failure leaves a trace even when a caller swallows it. Thrown by
// value, caught by reference to CVsmException.
class VSM_EXPORT CVsmException {
public:
    virtual ~CVsmException() = 0;
    virtual void ReportVsmError();
    // A new exception of the same class on the heap, logged again; null when
    // memory runs out.
    virtual CVsmException* Clone() = 0;

    int32_t GetVsmErrorType() const { return m_code; }
    CVesmarId GetVesmarId() const { return m_objectId; }
    int32_t GetLineNumber() const { return m_line; }
    // New copies the caller frees with VsmDeallocate; an empty text when there
    // is none or memory runs out.
    char* GetSourceFileCopy() const;
    char* GetContextCopy() const;
    // The code's message text, made once and cached.
    char* GetDescriptionCopy();

    // How the control application shows a reported error; without a handler
    // the text goes to standard error.
    using ReportHandler = void (*)(const char* description);
    static void SetReportHandler(ReportHandler handler);

protected:
    CVsmException();
    CVsmException(int32_t code, const CVesmarId& id, int32_t line, const char* sourceFile,
                  const char* context);
    CVsmException(const CVsmException& other);
    CVsmException& operator=(const CVsmException& other);

    void GetErrorDescription(std::string& text) const;
    virtual void LogException();

private:
    const char* Description();

    int32_t m_code;
    CVesmarId m_objectId;
    char* m_sourceFile = nullptr;
    int32_t m_line;
    char* m_context = nullptr;
    char* m_description = nullptr;
};

// Failures with the fatal bit (0x04000000).
class VSM_EXPORT CVsmFatalException : public CVsmException {
public:
    CVsmFatalException() = default;
    CVsmFatalException(int32_t code, const CVesmarId& id, int32_t line, const char* sourceFile,
                       const char* context)
        : CVsmException(code, id, line, sourceFile, context) {}
    CVsmFatalException(const CVsmFatalException&) = default;
    CVsmFatalException& operator=(const CVsmFatalException&) = default;
    ~CVsmFatalException() override;
    CVsmException* Clone() override;
};

// Failures with the non-fatal bit (0x08000000) that are not usage errors.
class VSM_EXPORT CVsmNonFatalException : public CVsmException {
public:
    CVsmNonFatalException() = default;
    CVsmNonFatalException(int32_t code, const CVesmarId& id, int32_t line, const char* sourceFile,
                          const char* context)
        : CVsmException(code, id, line, sourceFile, context) {}
    CVsmNonFatalException(const CVsmNonFatalException&) = default;
    CVsmNonFatalException& operator=(const CVsmNonFatalException&) = default;
    ~CVsmNonFatalException() override;
    // The clone carries an empty context.
    CVsmException* Clone() override;
};

// Usage errors of the caller: both 0x08000000 and 0x00100000.
class VSM_EXPORT CVsmLogicException : public CVsmNonFatalException {
public:
    CVsmLogicException() = default;
    CVsmLogicException(int32_t code, const CVesmarId& id, int32_t line, const char* sourceFile,
                       const char* context)
        : CVsmNonFatalException(code, id, line, sourceFile, context) {}
    CVsmLogicException(const CVsmLogicException&) = default;
    CVsmLogicException& operator=(const CVsmLogicException&) = default;
    ~CVsmLogicException() override;
    CVsmException* Clone() override;
};

// Failures with neither class bit, such as system error numbers made negative.
class VSM_EXPORT CVsmInternalException : public CVsmFatalException {
public:
    CVsmInternalException() = default;
    CVsmInternalException(int32_t code, const CVesmarId& id, int32_t line, const char* sourceFile,
                          const char* context)
        : CVsmFatalException(code, id, line, sourceFile, context) {}
    CVsmInternalException(const CVsmInternalException&) = default;
    CVsmInternalException& operator=(const CVsmInternalException&) = default;
    ~CVsmInternalException() override;
    CVsmException* Clone() override;
};

// The exception class a failure code selects.
enum class VsmExceptionClass { Fatal, NonFatal, Logic, Internal };
VSM_EXPORT VsmExceptionClass VsmExceptionClassOf(VsmErrorType code);

// Throws, by value, the exception of the class the code selects.
[[noreturn]] VSM_EXPORT void ThrowVsmError(VsmErrorType code, const CVesmarId& id, int32_t line,
                                           const char* sourceFile, const char* context);
// The same exception on the heap, for the waits that throw a pointer; null when
// memory runs out. The catcher deletes it.
VSM_EXPORT CVsmException* NewVsmException(VsmErrorType code, const CVesmarId& id, int32_t line,
                                          const char* sourceFile, const char* context);

#define VSM_THROW(code, id, context) ThrowVsmError((code), (id), __LINE__, __FILE__, (context))
