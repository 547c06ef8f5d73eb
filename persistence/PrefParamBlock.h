#pragma once

#include <cstdint>

// A numbered block of twelve tuning values kept in preference section "Param"
// as one text ("2,i,i,i,i,f,f,f,f,i,i,i,i"). The block is read when the object
// is made and always written back when it goes, so an owner changes the fields
// in memory and the store follows.
class StPrefParamBlock {
public:
    static constexpr int32_t kVersion = 2;

    explicit StPrefParamBlock(int32_t blockNumber);
    virtual ~StPrefParamBlock();
    StPrefParamBlock(const StPrefParamBlock&) = delete;
    StPrefParamBlock& operator=(const StPrefParamBlock&) = delete;

    int32_t m_firstIntegers[4] = {};
    float m_floats[4] = {};
    int32_t m_secondIntegers[4] = {};
    int32_t m_blockNumber;

private:
    void Read();
    void Write() const;
};
