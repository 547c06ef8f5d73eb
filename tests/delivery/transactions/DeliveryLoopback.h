#pragma once

// A delivery sent and received through the real transactions against the
// stand-in server and its media server on loopback: a message manager and a
// transaction handler of their own, logged on as "ann", the delivery worker
// packing and unpacking, and recording stand-ins for the server
// communication, the delivery controller and the delivery services. Used by
// the transfer tests and the transfer benchmark, so it needs no test
// framework. One at a time per process (the singletons it installs).
#include "delivery/packing/DeliveryScript.h"
#include "tests/delivery/packing/DeliveryTestSupport.h"
#include "tests/delivery/transactions/DeliveryTxnSupport.h"
#include "tests/support/DevServer.h"
#include "transactions/QueueListener.h"
#include "transactions/ServerTxn.h"
#include "transport/DeliveryRecipients.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace vsm::test::delivery {

class DeliveryLoopback {
public:
    // The stand-in must hold the account "ann" with the password "secret".
    explicit DeliveryLoopback(DevServer& stand);
    ~DeliveryLoopback();
    DeliveryLoopback(const DeliveryLoopback&) = delete;
    DeliveryLoopback& operator=(const DeliveryLoopback&) = delete;

    // True once connected and logged on.
    bool IsReady() const { return m_ready; }

    // Creates a delivery of size bytes to one recipient at the stand-in's
    // price, in the send mode; its session id, 0 when refused.
    int32_t Create(const std::string& name, int64_t size);
    // Packs a file or folder with the worker; null when that failed.
    std::unique_ptr<CDeliveryScript> Pack(const std::string& source);
    // Uploads the packed delivery of source; true when its post completed.
    bool Upload(std::unique_ptr<CDeliveryScript> script, const std::string& source);
    // Finishes the delivery with one recipient whose key holds part.
    bool Finish(const std::string& part, int64_t size);
    // Opens the delivery by the recipient part, in the receive mode, bounding
    // its downloads by the size the last Finish announced.
    bool Receive(const std::string& part);
    // Fetches the weights and the spool into spoolPath.
    bool FetchSpool(const std::string& spoolPath);
    // Reads the spool, downloads the files that travelled on their own into
    // folder and unpacks the delivery into destination; true when the unpack
    // passed.
    bool Download(const std::string& spoolPath, const std::string& folder,
                  const std::string& destination);

    // Tells the server that the recipient with part received the delivery.
    bool Complete(const std::string& part);

    // The stand-in's media folder of the present delivery.
    std::string SessionFolder() const;
    int32_t SessionId() const { return m_sessionId; }

    DeliveryServer server;
    CallLog& log = server.log;
    RecordingDeliveryHost host;
    RecordingServices services;

private:
    bool WaitIdle(std::chrono::milliseconds limit);
    bool Join(CServerTxn* txn);

    DevServer& m_stand;
    CQueueListener m_queue;
    bool m_ready = false;
    int32_t m_sessionId = 0;
    int64_t m_finishedSize = 0;
    DeliveryRecipientMap m_recipients;
};

} // namespace vsm::test::delivery
