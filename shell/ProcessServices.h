#pragma once

#include <functional>
#include <string>

// The process-wide services of the control application, made in their fixed
// order by the application object and destroyed in the teardown's. Each step
// is replaceable, so that services whose folders are not wired in yet (the
// rendering services, the delivery controller) and tests can stand in.
namespace vsm::shell {

struct ProcessServices {
    std::function<bool()> createMessenger;
    std::function<bool()> createServerCommunication;
    std::function<bool()> createRenderingServices;
    std::function<void()> createProgressHandler;
    std::function<void()> setRenderingProgressCallbacks;
    std::function<void()> createDeliveryController;

    // Teardown, in this order around the control services.
    std::function<void()> destroyServerCommunication;
    std::function<void()> destroyRenderingServices;
    std::function<void()> destroyProgressHandler;
    // (the control services are deleted here)
    std::function<void()> destroyDeliveryController;
    std::function<void()> destroyMessenger;
    std::function<void()> destroyProcessManagerAndStatus;
    std::function<void()> destroyLog;

    // The delivery controller's part of the start: where an interrupted
    // delivery's state lies, and opening a state or ticket file.
    std::function<std::string()> stateFilePath;
    std::function<void(const std::string& path)> openDeliveryFile;

    // The real services; the rendering services do nothing until their
    // folder wires itself in.
    static ProcessServices Real();
};

} // namespace vsm::shell
