#pragma once

namespace vsm::platform {

class MessageQueue;

// A connection from another process that a queue watches: while the queue's
// thread waits for work, it reads the requests coming on it itself, rather
// than be woken by another thread that read them.
class IncomingLink {
public:
    virtual ~IncomingLink() = default;

    virtual int descriptor() const = 0;
    // On the queue's thread, when the descriptor is readable; true to go on
    // watching it.
    virtual bool serveReadable(MessageQueue& queue) = 0;
    // The queue stops watching for good (its thread ends).
    virtual void giveBack() = 0;
};

} // namespace vsm::platform
