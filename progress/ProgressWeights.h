#pragma once

#include "persistence/PrefParamBlock.h"

// The four throughput weights by which an aggregate task weighs network,
// zlib and lossless work into one percentage. They adapt to measured values
// and live in parameter block 2003 (send, receive, zlib, lossless in its
// floats; its other fields are kept as read). Not locked: the progress
// handler reads and writes them under its own lock.
class CProgressWeights {
public:
    static constexpr int32_t kParamBlock = 2003;

    // Reads the block: all four 0 become 30, 30, 1.2 and 6.5, values out of
    // range their fallbacks; the zlib weight read is kept as the stored one and
    // the current zlib weight starts at 1.2.
    CProgressWeights();
    // Writes the block back.
    ~CProgressWeights() = default;

    float GetSendWeight() const { return m_block.m_floats[kSend]; }
    float GetReceiveWeight() const { return m_block.m_floats[kReceive]; }
    float GetZlibWeight() const { return m_block.m_floats[kZlib]; }
    float GetQuibWeight() const { return m_block.m_floats[kQuib]; }
    float GetStoredZlibWeight() const { return m_storedZlib; }

    // A measurement w counts only when 0.09 < w < 200; the weight moves
    // towards it by 1/8 (send, receive), 1/50 (zlib) or 1/4 (lossless).
    void SubmitSendWeight(float measured);
    void SubmitReceiveWeight(float measured);
    void SubmitZlibWeight(float measured);
    void SubmitQuibWeight(float measured);
    // A result out of [0.05, 30] becomes 15.025.
    void ScaleZlibWeight(float factor);

private:
    enum { kSend = 0, kReceive = 1, kZlib = 2, kQuib = 3 };

    void Submit(const char* context, int index, float measured, float newWeight);

    StPrefParamBlock m_block{kParamBlock};
    float m_storedZlib = 0;
};
