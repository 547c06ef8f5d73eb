/*
 * Builds, logs, copies and classifies the library's exceptions. The constructor that takes a code
 * copies its two texts into memory from VsmAllocate and then logs, so the logging happens when the
 * object is made, whether or not it is thrown. The description is looked up from the code on first
 * use and kept. ThrowVsmError and NewVsmException pick the class through VsmExceptionClassOf, and
 * the Clone methods rebuild an object of the same class through the logging constructor.
 */
#include "foundation/VsmException.h"

#include "foundation/ErrorTable.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

std::atomic<CVsmException::ReportHandler> g_reportHandler{nullptr};

// A VsmAllocate copy of text; null when text is null or memory runs out.
char* CopyText(const char* text) {
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    // Keeps length + 1 within int32_t: the longest accepted text has 0x7FFFFFFE characters and
    // asks for 0x7FFFFFFF bytes.
    if (length >= 0x7FFFFFFF)
        return nullptr;
    char* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(length + 1)));
    if (copy)
        std::memcpy(copy, text, length);
    return copy;
}

// A caller-owned copy that is never null while one byte can be had.
char* CopyForCaller(const char* text) {
    // Null counts as empty text here. When the full copy cannot be had, the caller gets a single
    // byte instead, and null if even that fails.
    if (char* copy = CopyText(text ? text : ""))
        return copy;
    return static_cast<char*>(VsmAllocate(1));
}

} // namespace

CVsmException::CVsmException() : m_code(VSM_E_UNKNOWN), m_objectId(CVesmarId::NoId()), m_line(0) {}

CVsmException::CVsmException(int32_t code, const CVesmarId& id, int32_t line,
                             const char* sourceFile, const char* context)
    : m_code(code), m_objectId(id), m_sourceFile(CopyText(sourceFile ? sourceFile : "")),
      m_line(line), m_context(CopyText(context ? context : "")) {
    LogException();
}

// Copying does not log, so an exception copied while it is thrown or caught by value adds nothing
// to the logging done at its construction.
CVsmException::CVsmException(const CVsmException& other)
    : m_code(other.m_code), m_objectId(other.m_objectId),
      m_sourceFile(CopyText(other.m_sourceFile)), m_line(other.m_line),
      m_context(CopyText(other.m_context)) {}

CVsmException& CVsmException::operator=(const CVsmException& other) {
    if (this != &other) {
        // Both copies are made before the old texts are freed. A copy that fails is null, which
        // the readers of these fields turn into empty text.
        char* sourceFile = CopyText(other.m_sourceFile);
        char* context = CopyText(other.m_context);
        VsmDeallocate(m_sourceFile);
        VsmDeallocate(m_context);
        VsmDeallocate(m_description);
        m_code = other.m_code;
        m_objectId = other.m_objectId;
        m_sourceFile = sourceFile;
        m_line = other.m_line;
        m_context = context;
        // The kept description belongs to the old code; null makes Description look it up again.
        m_description = nullptr;
    }
    return *this;
}

CVsmException::~CVsmException() {
    VsmDeallocate(m_sourceFile);
    VsmDeallocate(m_context);
    VsmDeallocate(m_description);
}

char* CVsmException::GetSourceFileCopy() const {
    return CopyForCaller(m_sourceFile);
}

char* CVsmException::GetContextCopy() const {
    return CopyForCaller(m_context);
}

char* CVsmException::GetDescriptionCopy() {
    return CopyForCaller(Description());
}

const char* CVsmException::Description() {
    if (!m_description) {
        // A failed lookup or copy leaves the field null, so this call returns an empty text and
        // the next one tries again.
        try {
            std::string text;
            GetErrorDescription(text);
            m_description = CopyText(text.c_str());
        } catch (...) {
        }
    }
    return m_description ? m_description : "";
}

void CVsmException::GetErrorDescription(std::string& text) const {
    text = VsmErrorDescription(m_code);
}

void CVsmException::LogException() {
    try {
        CLogScope scope(LOG_SOURCE_UTIL, "CVsmException::LogException");
        const char* description = Description();
        VSM_LOG(LOG_LEVEL_ERROR,
                description << ". Exception thrown from " << (m_sourceFile ? m_sourceFile : "")
                            << " On line: " << m_line << " From VesmarObject: "
                            << m_objectId.ToString() << " " << (m_context ? m_context : ""));
    } catch (...) {
        // A failure to log never stops the exception.
    }
}

void CVsmException::ReportVsmError() {
    // The handler gets the exception's own text, not a copy: it ends with the exception or with an
    // assignment to it.
    const char* description = Description();
    if (ReportHandler handler = g_reportHandler.load())
        handler(description);
    else
        std::fprintf(stderr, "%s\n", description);
}

void CVsmException::SetReportHandler(ReportHandler handler) {
    g_reportHandler.store(handler);
}

CVsmFatalException::~CVsmFatalException() = default;
CVsmNonFatalException::~CVsmNonFatalException() = default;
CVsmLogicException::~CVsmLogicException() = default;
CVsmInternalException::~CVsmInternalException() = default;

namespace {

// The clones are made with the code-taking constructor, so they log again.
template <class T> CVsmException* CloneOf(const CVsmException& source, const char* context) {
    CVsmAllocHolder file(source.GetSourceFileCopy());
    return new (std::nothrow)
        T(source.GetVsmErrorType(), source.GetVesmarId(), source.GetLineNumber(),
          static_cast<const char*>(file.Get()), context);
}

} // namespace

CVsmException* CVsmFatalException::Clone() {
    CVsmAllocHolder context(GetContextCopy());
    return CloneOf<CVsmFatalException>(*this, static_cast<const char*>(context.Get()));
}

// The clone gets an empty context, where the other three classes pass theirs on.
CVsmException* CVsmNonFatalException::Clone() {
    return CloneOf<CVsmNonFatalException>(*this, "");
}

CVsmException* CVsmLogicException::Clone() {
    CVsmAllocHolder context(GetContextCopy());
    return CloneOf<CVsmLogicException>(*this, static_cast<const char*>(context.Get()));
}

CVsmException* CVsmInternalException::Clone() {
    CVsmAllocHolder context(GetContextCopy());
    return CloneOf<CVsmInternalException>(*this, static_cast<const char*>(context.Get()));
}

VsmExceptionClass VsmExceptionClassOf(VsmErrorType code) {
    const uint32_t bits = static_cast<uint32_t>(code);
    // This test must come first: a code with both bits also has the non-fatal bit and would
    // otherwise count as NonFatal. A code with the usage bit alone does not match and goes on to
    // the later tests.
    if ((bits & (VSM_CODE_NON_FATAL | VSM_CODE_USAGE)) == (VSM_CODE_NON_FATAL | VSM_CODE_USAGE))
        return VsmExceptionClass::Logic;
    if (bits & VSM_CODE_NON_FATAL)
        return VsmExceptionClass::NonFatal;
    if (bits & VSM_CODE_FATAL)
        return VsmExceptionClass::Fatal;
    return VsmExceptionClass::Internal;
}

// Throws an object, so a handler catches it by reference; a handler for the pointer that
// CSyncEvent throws does not match it.
void ThrowVsmError(VsmErrorType code, const CVesmarId& id, int32_t line, const char* sourceFile,
                   const char* context) {
    switch (VsmExceptionClassOf(code)) {
    case VsmExceptionClass::Logic:
        throw CVsmLogicException(code, id, line, sourceFile, context);
    case VsmExceptionClass::NonFatal:
        throw CVsmNonFatalException(code, id, line, sourceFile, context);
    case VsmExceptionClass::Fatal:
        throw CVsmFatalException(code, id, line, sourceFile, context);
    case VsmExceptionClass::Internal:
        break;
    }
    throw CVsmInternalException(code, id, line, sourceFile, context);
}

// Makes the same choice as ThrowVsmError, but the caller gets a new object to own, or null when
// there is no memory for it. A class added to one switch must be added to the other.
CVsmException* NewVsmException(VsmErrorType code, const CVesmarId& id, int32_t line,
                               const char* sourceFile, const char* context) {
    switch (VsmExceptionClassOf(code)) {
    case VsmExceptionClass::Logic:
        return new (std::nothrow) CVsmLogicException(code, id, line, sourceFile, context);
    case VsmExceptionClass::NonFatal:
        return new (std::nothrow) CVsmNonFatalException(code, id, line, sourceFile, context);
    case VsmExceptionClass::Fatal:
        return new (std::nothrow) CVsmFatalException(code, id, line, sourceFile, context);
    case VsmExceptionClass::Internal:
        break;
    }
    return new (std::nothrow) CVsmInternalException(code, id, line, sourceFile, context);
}
