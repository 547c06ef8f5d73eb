#pragma once

#include "transactions/Request.h"

#include <cstdint>
#include <string>
#include <vector>

// Creates a session in a project folder; the server answers with the join of
// the new session.
class CCreateSessionRequest : public CRequest {
public:
    CCreateSessionRequest(const std::string& sessionName, int32_t parentId, int32_t sampleRate,
                          int32_t bitDepth, int32_t interleaving, std::vector<uint8_t> customInfo);
    void WriteMsgBody(CStreamMessage* message) override;

private:
    std::string m_sessionName;
    int32_t m_parentId;
    int32_t m_sampleRate;
    int32_t m_bitDepth;
    int32_t m_interleaving;
    std::vector<uint8_t> m_customInfo;
};
