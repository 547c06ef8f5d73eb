#pragma once

class CMessage;

// Takes the stream messages of one subscribed destination, on the receive
// thread. The message stays the caller's and is freed when OnMessage returns:
// a listener copies what it keeps. It must be quick and must not run a control
// request, whose reply only this thread could read.
class IListener {
public:
    virtual ~IListener() = default;
    virtual void OnMessage(CMessage* message) = 0;
};
