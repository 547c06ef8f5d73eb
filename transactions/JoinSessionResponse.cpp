/*
 * Reads the answer to a join and reports it to the event sink. Reading a success fills the session
 * info, the user list and, when there are users, an ownership table; reading a failure keeps the
 * terms address and the delivery cost. Execute then reports in a fixed order: delivery names to
 * the status, ownership, the session itself, its users and its details address. Reading has to
 * come first, since Execute works only from the stored fields, and an ordinary join gives the
 * session info away.
 */
#include "transactions/JoinSessionResponse.h"

#include "foundation/Memory.h"
#include "foundation/PathNames.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/ServerMessageClassIds.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/Status.h"
#include "transactions/BodyLimits.h"
#include "transactions/ServerTxn.h"
#include "transactions/TxnErrors.h"
#include "transactions/TxnHandler.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageProperty.h"
#include "transport/StreamMessage.h"

#include <vector>

namespace {

// The least a user entry takes: its number and an empty name.
constexpr int64_t kMinimumUserBytes = 4 + 4;
// The least an ownership entry takes: its number and its count.
constexpr int64_t kMinimumOwnerBytes = 4 + 4;
// An object id: four words.
constexpr int64_t kObjectIdBytes = 16;
// A delivery's folder when the sender named none.
constexpr const char* kDefaultDeliveryName = "Delivery";

} // namespace

// The session info exists from the start because reading fills it in place.
CJoinSessionResponse::CJoinSessionResponse() : m_sessionInfo(std::make_unique<CVsmSessionInfo>()) {}

CJoinSessionResponse::~CJoinSessionResponse() = default;

void CJoinSessionResponse::ReadSuccessBody(CStreamMessage* message) {
    CStatus* status = CStatus::GetStatus();
    const AppMode mode = status->GetMode();
    m_projectId = CId::NoId();
    m_projectId.FromString(message->GetStringProperty("ProjectId").c_str());
    m_sessionInfo->Data().permissionLevel = message->GetInt32Property("SessionPermissions");
    if (mode == APP_MODE_RECEIVE_DELIVERY) {
        // Read for the sender's platform as the protocol has it; the name the
        // delivery lands under is always one safe component of the download
        // folder, whatever the sender put in it.
        message->GetInt32Property("SourcePlatform");
        std::string name = MakeSafeFileName(message->GetStringProperty("DeliveryName"));
        // Set only in receive mode; from here on its presence marks the answer as a delivery's,
        // both below and in Execute.
        m_received.emplace();
        m_received->deliveryName = name.empty() ? kDefaultDeliveryName : name;
    }
    m_sessionDetailsUrl = message->GetStringProperty("SessionDetailsUrl");
    m_sorvane = message->GetBoolProperty("Sorvane");
    m_kova = message->GetBoolProperty("Kova");
    m_sessionVersion = message->GetInt32Property("SessionVersion");
    m_key = message->GetStringProperty("Key");
    ReadBody(*message);
    // Has to follow ReadBody: without an "OwnerName" property the owner is the session's creator,
    // whose name comes from the body.
    if (m_received) {
        const std::string owner = message->GetStringProperty("OwnerName");
        m_received->ownerName =
            owner.empty() ? std::string(m_sessionInfo->Data().creatorName) : owner;
    }
    m_sessionInfo->SetProjectCreatorName(message->GetStringProperty("ProjectOwner").c_str());
}

// The body carries no field names, so each read depends on all those before it: adding, dropping
// or moving one shifts everything after it.
void CJoinSessionResponse::ReadBody(CStreamMessage& message) {
    SessionInfoData& data = m_sessionInfo->Data();
    const int32_t users = message.ReadBodyInt32();
    RequireBodyItems(message, users, kMinimumUserBytes);
    for (int32_t i = 0; i < users; ++i) {
        const int32_t number = message.ReadBodyInt32();
        const std::string name = message.ReadBodyString();
        m_users.AddUser(number, name.c_str());
    }
    data.projectId = message.ReadBodyInt32();
    m_sessionInfo->SetProjectName(message.ReadBodyString().c_str());
    data.sessionId = message.ReadBodyInt32();
    m_sessionInfo->SetSessionName(message.ReadBodyString().c_str());
    data.parentSessionId = message.ReadBodyInt32();
    data.topParentSessionId = message.ReadBodyInt32();
    data.sampleRate = message.ReadBodyInt32();
    data.bitDepth = message.ReadBodyInt32();
    data.interleaving = message.ReadBodyInt32();
    CId application = CId::NoId();
    application.FromString(message.ReadBodyString().c_str());
    data.applicationId = application;
    const int32_t creator = message.ReadBodyInt32();
    // The creator's number becomes the last word of an otherwise zero id: 7 gives CId(0, 0, 0, 7).
    data.creatorId = CId(0, 0, 0, static_cast<uint32_t>(creator));
    m_sessionInfo->SetCreatorName(message.ReadBodyString().c_str());
    data.creationDate = message.ReadBodyTime();
    data.lastModDate = message.ReadBodyTime();
    m_sessionInfo->SetSessionNotes(message.ReadBodyString().c_str());
    data.totalSize = message.ReadBodyInt64();
    data.sourceMediaSize = message.ReadBodyInt64();
    data.losslessMediaSize = message.ReadBodyInt64();
    data.standardMediaSize = message.ReadBodyInt64();
    data.previewMediaSize = message.ReadBodyInt64();
    const int32_t customSize = message.ReadBodyInt32();
    // A size of zero or less means no custom info, and no bytes are read for it. A positive size
    // is checked before the vector is allocated.
    if (customSize > 0) {
        RequireBodyItems(message, customSize, 1);
        std::vector<uint8_t> custom(static_cast<size_t>(customSize));
        message.ReadBodyBytes(custom.data(), static_cast<uint32_t>(customSize));
        m_sessionInfo->SetCustomSessionInfo(customSize, custom.data());
    }
    // Without users no table is read, m_ownership stays null and Execute skips the ownership
    // report.
    if (users > 0)
        ReadOwnershipTable(message, users);
}

// Copies one entry for each user: a number, an object count and that many ids. The body doesn't
// repeat the number of entries, so it comes from the user list and is written at the front of the
// buffer. A user with 2 objects takes 4 + 4 + 2 * 16 = 40 body bytes.
void CJoinSessionResponse::ReadOwnershipTable(CStreamMessage& message, int32_t users) {
    RequireBodyItems(message, users, kMinimumOwnerBytes);
    auto table = std::make_unique<CPersistentMemoryBuffer>(kMessageStoreGrowth);
    *table << users;
    for (int32_t i = 0; i < users; ++i) {
        *table << message.ReadBodyInt32();
        const int32_t objects = message.ReadBodyInt32();
        RequireBodyItems(message, objects, kObjectIdBytes);
        *table << objects;
        // An id is copied as four 32-bit words, so 3 objects take 12 reads.
        for (int32_t j = 0; j < objects * 4; ++j)
            *table << message.ReadBodyInt32();
    }
    table->ResetPosition();
    // Stored only once complete: if a read throws part way, m_ownership stays unset.
    m_ownership = std::move(table);
}

// The terms address goes to the sink already while the failure is read, not on Execute.
void CJoinSessionResponse::ReadFailureBody(CStreamMessage* message) {
    m_tosUrl = message->GetStringProperty("TosUrl");
    if (!m_tosUrl.empty()) {
        if (IJMSEvents* sink = GetEventSink())
            sink->SetUrl("DEFERRED", m_tosUrl.c_str());
    }
    if (GetErrorCode() == VSM_E_DELIVERY_COST) {
        m_deliveryCost = message->GetInt32Property("DeliveryCost");
        // Tells a stated cost from none: an int32 property of 0 counts as named, while a missing
        // one, one of another type or a negative value does not.
        m_deliveryCostNamed =
            dynamic_cast<const Int32Property*>(message->GetProperty("DeliveryCost")) &&
            m_deliveryCost >= 0;
    }
}

void CJoinSessionResponse::Execute() {
    // Only the answer its own request takes names the delivery received: an
    // answer read and left unowned (a cancelled creation's) changes nothing.
    CStatus* status = CStatus::GetStatus();
    // The mode is asked again because it may have changed since the message was read.
    if (m_received && status->GetMode() == APP_MODE_RECEIVE_DELIVERY) {
        status->SetDeliveryName(m_received->deliveryName);
        status->SetOwnerName(m_received->ownerName);
    }
    IJMSEvents* sink = GetEventSink();
    if (!sink)
        return;
    // Once logged off (a log-off under way, or one that disconnected this
    // join), the join reports nothing more, also when the log-off came while
    // the join was being carried out.
    CTxnHandler* handler = GetTxnHandler();
    CServerTxn* running = handler ? handler->GetCurrentTxn() : nullptr;
    // A lost connection alone doesn't silence the join: if the client is logged on again by then,
    // reporting goes on. Without a server communication the answer is false.
    const auto loggedOff = [running] {
        IServerCommunication* communication = GetServerCommunication();
        return communication &&
               (communication->IsLoggingOff() ||
                (running && running->IsDisconnected() && !communication->IsLoggedOn()));
    };
    if (loggedOff())
        return;
    // Copied out now because the session info may be handed to the sink below, while the number is
    // still needed after that. Zero stands for no session: the flag and the details address are
    // then left out.
    const int32_t sessionId = m_sessionInfo->Data().sessionId;
    if (sessionId != 0)
        sink->SetKovaFlag(m_kova);
    if (m_ownership)
        sink->OnInitializeOwnership(m_ownership.get());
    // An ordinary join, or one with no current transaction, hands over the whole session. An
    // expedited one reports only the version, and does so without a session number only in
    // send-delivery mode.
    if (!running || !running->IsExpedited()) {
        sink->SetSessionVersion(m_sessionVersion);
        sink->OnSessionJoined(std::move(m_sessionInfo), m_projectId, m_sorvane, m_key.c_str());
    } else if (sessionId != 0 || CStatus::GetStatus()->GetMode() == APP_MODE_SEND_DELIVERY) {
        sink->OnSneak(m_sessionVersion);
    } else {
        // Left unreported, the work held for the rejoin would wait for ever.
        sink->OnRejoinedNoSession();
    }
    if (loggedOff())
        return;
    for (CVsmUserInfo* user = m_users.GetFirstUser(); user; user = m_users.GetNextUser()) {
        // The name is a copy released right after the call, so a sink that wants to keep it has to
        // make its own.
        char* name = user->GetNameCopy();
        sink->OnUserEntered(user->GetId().ToInt32(), name);
        VsmDeallocate(name);
    }
    if (sessionId != 0)
        sink->SetUrl("THISSTUDIO", m_sessionDetailsUrl.c_str());
}

const CId& CJoinSessionResponse::GetClassId() const {
    return CLSID_JOIN_SESSION_RESPONSE;
}
