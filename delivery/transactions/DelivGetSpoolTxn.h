#pragma once

#include "delivery/transactions/DelivFetchTxn.h"

#include <string>
#include <vector>

// Fetches a received delivery's progress weights and its spool from the
// media server; the delivery services then have the worker read the spool.
// The spool is the first file the server lists; a copy of it already whole
// on disk is not fetched again.
class CDelivGetSpoolTxn : public CDelivFetchTxn {
public:
    struct ListedFile {
        std::string remoteName;
        int64_t size = 0;
    };

    // The delivery's total size shares the work out once the weights arrive.
    CDelivGetSpoolTxn(uint64_t deliveryId, int64_t totalSize)
        : CDelivFetchTxn(deliveryId), m_totalSize(totalSize) {}

    // The weights file's shares of the work: network, zlib and lossless. A
    // total of 0 gives no shares (false).
    static bool WorkShares(int64_t zlibSavings, int64_t losslessSavings, int64_t total,
                           float& network, float& zlib, float& lossless);
    // Whether the local spool (its plain size) is whole for a listed
    // enciphered size.
    static bool IsSpoolComplete(int64_t localSize, int64_t listedSize);

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> MakeTicketRequest() override;
    void DownloadFiles() override;
    CDelivFetchTxn* MakeReplacement() override;
    const char* WhatIsFetched() const override { return "the spool"; }
    void HandOnBar(CDelivFetchTxn& next) const override;
    void DoPassed() override;
    void DoCancel() override;
    void OnResponse(CResponse* response) override;

private:
    void FetchWeights();

    const int64_t m_totalSize;
    // The weights' work and shares were given to the bar, by this attempt or
    // an earlier one on the same bar: given twice, the extra work would raise
    // the total again.
    bool m_weightsTaken = false;
    // The weights were asked for by an earlier attempt: they only drive the
    // progress, and a server that stalls them must not cost every retry a
    // wait before the spool.
    bool m_weightsAsked = false;
    std::vector<ListedFile> m_files;
};
