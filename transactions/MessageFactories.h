#pragma once

#include <memory>

class CMessage;
class CResponse;
class CServerMessage;

// Turn a received stream message into the object its "MsgType" names: a push
// message for the topics, a response for the request queues. A type missing
// from the table, or without a class registered yet, gives null.
std::unique_ptr<CServerMessage> PushMessageFactory(CMessage* message);
std::unique_ptr<CResponse> ResponseFactory(CMessage* message);
