#pragma once

#include "foundation/LogScope.h"
#include "foundation/VsmException.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VsmObject.h"

#include <cstdint>
#include <locale>
#include <new>
#include <sstream>

class CVqsObject;

// The steps every public handle method runs around its internal operation: a
// log scope with the source "API " and the method's name, the entry line at
// "Verb" (formatted only while the log is open), the name kept as the context
// of any failure, the lookup of the internal object, and failing results
// thrown with the exception class their bits select and the object id the
// handle's own GetObjectId reports. The whole call runs inside a registry read
// section: the object it found cannot be destroyed on another thread before
// the call ends, so the call sees it whole or fails with "not found".
class CHandleCall {
public:
    // The entry line is the name followed by the parts the method's arguments
    // add, streamed in the classic locale.
    template <class... Parts>
    CHandleCall(const CVsmObject& handle, const char* name, const Parts&... parts)
        : m_scope(LOG_SOURCE_API, name), m_handle(const_cast<CVsmObject&>(handle)),
          m_context(name) {
        if (CVsmLog* log = m_scope.OpenLog())
            LogEntry(log, name, parts...);
    }
    CHandleCall(const CHandleCall&) = delete;
    CHandleCall& operator=(const CHandleCall&) = delete;

    // A context of the method's own, where it differs from the scope's name.
    void SetContext(const char* context) { m_context = context; }

    CVqsObject& Object() const { return *m_handle.GetVqsObject(); }
    // The internal object as the class a method needs: 0x8414010D otherwise,
    // before anything is called.
    template <class T> T& ObjectAs(int32_t line, const char* file) const {
        T* object = dynamic_cast<T*>(&Object());
        if (!object)
            Fail(VSM_E_NULL_POINTER, line, file);
        return *object;
    }
    // Throws a failing result; every other result is success.
    void Check(int32_t result, int32_t line, const char* file) const {
        if (result < 0)
            Fail(result, line, file);
    }
    [[noreturn]] void Fail(int32_t code, int32_t line, const char* file) const {
        // The object id comes from the handle's own GetObjectId; when the object
        // has gone, that lookup's own failure leaves instead.
        const CVesmarId id = m_handle.GetObjectId();
        ThrowVsmError(code, id, line, file, m_context);
    }

private:
    // Out of line, so that the call itself stays small where the log is
    // closed, as hosts run.
    template <class... Parts>
    [[gnu::noinline]] static void LogEntry(CVsmLog* log, const char* name, const Parts&... parts) {
        if constexpr (sizeof...(Parts) == 0) {
            // Most calls log their name alone: no stream to build.
            log->Log(name, LOG_LEVEL_VERBOSE);
        } else {
            std::ostringstream text;
            text.imbue(std::locale::classic());
            text << name;
            ((text << parts), ...);
            log->Log(text.str(), LOG_LEVEL_VERBOSE);
        }
    }

    // First, so that it is open before anything is looked up and ends last.
    CObjectRegistry::ReadSection m_reading;
    CLogScope m_scope;
    CVsmObject& m_handle;
    const char* m_context;
};

// The call of a handle method that makes or destroys objects (or runs work
// that may), or changes its object at all (a property, a reference, where a
// walk stands): another thread's call may be reading that object, and no
// reader may see a change half made. It holds every other thread's lookups off
// for its whole length, taken before its own read section, since a change
// entered from inside a read section could wait for another thread that waits
// for it.
class CChangingHandleCall : private CObjectRegistry::ChangeSection, public CHandleCall {
public:
    template <class... Parts>
    CChangingHandleCall(const CVsmObject& handle, const char* name, const Parts&... parts)
        : CObjectRegistry::ChangeSection(), CHandleCall(handle, name, parts...) {}
};

// The internal operation's result, memory it was refused on the way (a
// request's payload, a block for the control application) being its
// 0x88140106, as the operations report a refused block themselves.
template <class Operation> int32_t ResultOrOutOfMemory(Operation&& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return VSM_E_OUT_OF_MEMORY;
    }
}

// The throwing statement's line and file travel with the failure.
#define VSM_HANDLE_CHECK(call, result) (call).Check((result), __LINE__, __FILE__)
#define VSM_HANDLE_FAIL(call, code) (call).Fail((code), __LINE__, __FILE__)
#define VSM_HANDLE_OBJECT(call, Type) (call).ObjectAs<Type>(__LINE__, __FILE__)

// The "Constructor" and "Destructor" lines of a handle class, under a scope of
// their own.
inline void LogHandleLifecycle(const char* scopeName, const char* text) {
    CLogScope scope(LOG_SOURCE_API, scopeName);
    VSM_LOG(LOG_LEVEL_VERBOSE, text);
}
