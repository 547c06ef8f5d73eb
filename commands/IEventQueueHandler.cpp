/*
 * Holds the process-wide handler pointer; the base destructor clears it only when it names the
 * dying object, so destroying another handler leaves it registered.
 */
#include "commands/IEventQueueHandler.h"

namespace {
IEventQueueHandler* s_handler = nullptr;
}

IEventQueueHandler::~IEventQueueHandler() {
    if (s_handler == this)
        s_handler = nullptr;
}

IEventQueueHandler* IEventQueueHandler::GetEventQueueHandler() {
    return s_handler;
}

void IEventQueueHandler::DeleteEventQueueHandler() {
    delete s_handler;
    s_handler = nullptr;
}

void IEventQueueHandler::SetEventQueueHandler(IEventQueueHandler* handler) {
    s_handler = handler;
}
