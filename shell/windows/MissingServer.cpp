/*
 * Adds advice to a failed logon's message when the connection failed and the built-in server was
 * the one in use.
 */
#include "shell/windows/MissingServer.h"

#include "delivery/controller/DeliveryTexts.h"
#include "foundation/ErrorCodes.h"
#include "transport/ServerEndpoint.h"

namespace vsm::shell {

std::string WithMissingServer(const std::string& failure) {
    const ServerEndpoint used = ReadServerEndpoint();
    // The failure is recognised by its text, so it must be exactly what LogonErrorText gives; a
    // wrapped or extended message comes back unchanged.
    if (failure != LogonErrorText(static_cast<int32_t>(VSM_E_CONNECTION)) ||
        used.host != kDefaultServerHost || used.port != kDefaultServerPort)
        return failure;
    return failure + "\n\nNo server is set for this user yet, so the built-in " +
           kDefaultServerHost + ":" + std::to_string(kDefaultServerPort) +
           " was tried. Press Preferences... on the Send Delivery page (or Settings... on the "
           "Connect page), type the server's host and port, then try again.";
}

} // namespace vsm::shell
