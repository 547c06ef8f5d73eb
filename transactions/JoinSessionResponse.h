#pragma once

#include "foundation/Id.h"
#include "foundation/UserList.h"
#include "transactions/Response.h"

#include <memory>
#include <optional>
#include <string>

class CPersistentMemoryBuffer;
class CVsmSessionInfo;

// The details of a joined (or created) session: the session information, the
// users in it and who owns which objects. Execute reports the join, or, for a
// reconnect, the rejoin.
//
// Body: user count n, then n times user number (int32) and name (string);
// project number and name; session number and name; parent and top parent
// session numbers, sample rate, bit depth, interleaving (int32 each); the
// application id's text; the creator's user number and name; creation and last
// modification dates; the notes; five int64 sizes (total, source, lossless,
// standard, preview); the custom information's size and bytes; and, when n is
// above 0, the ownership table for n users (no count of its own): per user an
// int32 and a count k, then k object ids of four int32 words.
class CJoinSessionResponse : public CResponse {
public:
    CJoinSessionResponse();
    ~CJoinSessionResponse() override;

    void ReadSuccessBody(CStreamMessage* message) override;
    void Execute() override;
    void ReadFailureBody(CStreamMessage* message) override;
    const CId& GetClassId() const override;

    const CId& GetProjectId() const { return m_projectId; }
    CVsmSessionInfo* GetSessionInfo() const { return m_sessionInfo.get(); }
    int32_t GetSessionVersion() const { return m_sessionVersion; }
    const std::string& GetKey() const { return m_key; }
    int32_t GetDeliveryCost() const { return m_deliveryCost; }
    // Whether a refusal at a changed price named a new price: a whole number
    // of credits, none below nothing.
    bool NamesDeliveryCost() const { return m_deliveryCostNamed; }

protected:
    // A refused join or creation is told as a failed session load.
    bool ToldOfRefusalElsewhere() const override { return true; }

private:
    void ReadBody(CStreamMessage& message);
    void ReadOwnershipTable(CStreamMessage& message, int32_t users);

    CId m_projectId = CId::NoId();
    bool m_sorvane = false;
    bool m_kova = false;
    std::string m_key;
    int32_t m_sessionVersion = 0;
    std::string m_tosUrl;
    int32_t m_deliveryCost = 0;
    bool m_deliveryCostNamed = false;
    CUserList m_users;
    std::string m_sessionDetailsUrl;
    std::unique_ptr<CVsmSessionInfo> m_sessionInfo;
    std::unique_ptr<CPersistentMemoryBuffer> m_ownership;
    // A received delivery's name and sender, read in receive mode and given
    // to the status record only when the answer is executed.
    struct Received {
        std::string deliveryName;
        std::string ownerName;
    };
    std::optional<Received> m_received;
};
