/*
 * Defines the base destructor, which leaves the event sink undeleted.
 */
#include "transactions/ServerMessage.h"

CServerMessage::~CServerMessage() = default;
