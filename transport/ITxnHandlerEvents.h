#pragma once

// What the transaction handler could tell about its pausing. The handler never
// raises these; pause and resume reach the events sink through the facade's
// pause request.
class ITxnHandlerEvents {
public:
    virtual void OnPaused() = 0;
    virtual void OnResumed() = 0;

protected:
    ~ITxnHandlerEvents() = default;
};
