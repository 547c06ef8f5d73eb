#pragma once

#include <string>

class IListener;

// The unit of subscription: a destination, the listener that takes its messages
// (not owned, never sent) and the selector the server filters with.
struct ConsumerEntry {
    std::string destination;
    IListener* listener = nullptr;
    std::string selector;
};
