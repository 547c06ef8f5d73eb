#pragma once

#include "delivery/transactions/DelivFetchTxn.h"

#include <memory>
#include <string>

class CDeliveryScript;

// Fetches the files of a received delivery that travelled on their own, each
// into its data file under the download folder through a ".inc" file that a
// later attempt resumes at its last whole block; the worker then unpacks the
// spool. The receiving script says which files are still to fetch and marks
// those that arrived.
class CDelivDownloadTxn : public CDelivFetchTxn {
public:
    // Takes the script of a delivery announced at announcedSize bytes, which
    // bounds what its spool and files may take; reserved is always 0.
    CDelivDownloadTxn(std::unique_ptr<CDeliveryScript> script, uint64_t deliveryId,
                      int64_t announcedSize, int32_t reserved = 0);
    ~CDelivDownloadTxn() override;

    // One file: the remote name's enciphered copy into localPath, s plain
    // bytes. 0 or 0x84140103.
    int32_t ReceiveFile(const std::string& remoteName, const std::string& localPath, uint32_t s);

    // Where a script entry's data file goes under folder: its data name (the
    // digest text without its first five characters); empty when the entry's
    // digest is not 32 lower-case hexadecimal characters or its path is not
    // that data name.
    static std::string DataFilePath(const std::string& folder, const std::string& digestText,
                                    const std::string& path);

protected:
    void DoStart() override;
    std::unique_ptr<CRequest> MakeTicketRequest() override;
    void DownloadFiles() override;
    CDelivFetchTxn* MakeReplacement() override;
    const char* WhatIsFetched() const override { return "the delivery's files"; }
    void DoPassed() override;
    void DoCancel() override;
    // The script, handed to the next attempt.
    std::unique_ptr<CDeliveryScript> TakeScript() { return std::move(m_script); }

private:
    int32_t ReceiveInto(int fd, const std::string& partial, const std::string& remoteName,
                        uint32_t s, int64_t& done);
    // The fresh file's header, held against the listed plain size s.
    void ReceiveHeader(uint32_t s);
    // A transfer that failed with text (logged): the partial file stays for
    // a resume, and reason is what its retry tells the user.
    void AbandonReceive(const std::string& text, const std::string& localPath,
                        const std::string& reason);

    // Refuses the whole delivery when its spool and files together pass its
    // announced size, removing what of it is on disk; false then.
    bool WithinAnnouncedSize(const std::string& folder);

    std::unique_ptr<CDeliveryScript> m_script;
    const int64_t m_announcedSize;
};
