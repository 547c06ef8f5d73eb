#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <string>

// Where a received delivery goes. The user chose a location; each receive
// makes a folder of the delivery's name of its own inside it, and continues
// only the folder its own state names.

// The sender's delivery name as a single folder name: separators, ".."
// components, characters a file name cannot hold, control characters and
// leading dots removed, cut as file names from others are (never more than
// 128 characters); "Delivery" when nothing is
// left.
std::string SafeDeliveryName(const std::string& name);

// The local spool's file name: the safe name's first 16 characters, the
// ticket's first 8 and "_spool.vxsf". The ticket's characters keep two
// deliveries with one name prefix from continuing each other's spools.
std::string ReceiveSpoolFileName(const std::string& safeName, const std::string& ticket);

// Where the spool at spoolPath is downloaded to until it is whole: the one
// name by which an interrupted download is continued and found again.
std::string PartialSpoolPath(const std::string& spoolPath);

// The spool path with the ticket's characters masked, for the log.
std::string MaskTicketInPath(const std::string& path, const std::string& ticket);

struct DownloadFolderChoice {
    // The location without a trailing separator: the delivery's folder once
    // it is known.
    std::string location;
    // The folder the files land in, ending with "/".
    std::string downloadFolder;
    std::string spoolPath;
    // 0, or the system error number when the folder cannot be made.
    int32_t error = 0;
    // The delivery's folder held while the receive goes on (where the system
    // allows): a receive that resumes a name it claimed never takes the
    // folder another receive made and is still about to fill.
    vsm::platform::UniqueFd hold;
};

// Where a receive whose delivery is one file keeps its spool, script and
// restore record once the file has taken the place of the delivery's folder:
// a hidden folder beside it, ".name.receiving". A resume finds them there
// until the receipt is answered. deliveryFolder names the delivery's folder
// (the file's path, once restored), without a trailing separator.
std::string SingleFileWorkFolder(const std::string& deliveryFolder);

// Whether the work folder beside deliveryFolder holds the spool, whole or
// partial, of the delivery with this ticket: a folder of the user's that only
// bears the work folder's name is no receive's to resume in.
bool HoldsSingleFileWork(const std::string& deliveryFolder, const std::string& ticket);

// Whether folder holds nothing but what a receive with the spool spoolName
// put there: the spool and its partial copy, the script, the restore record
// and data files.
bool HoldsOnlyReceiveFiles(const std::string& folder, const std::string& spoolName);

// Makes a new folder for the delivery in the location ("name", else
// "name 1", ...), never taking one that is there already; each name still
// free is handed to beforeMaking before the folder is made, so that a state
// can name it first. On failure only the error is set.
DownloadFolderChoice
CreateDownloadFolder(const std::string& location, const std::string& deliveryName,
                     const std::string& ticket,
                     const std::function<void(const std::string&)>& beforeMaking = {});

// A receive's state names its folder with a trailing "/" while it claims a
// name before making the folder: that folder may not be there yet, and holds
// nothing of the receive.
bool IsClaimedFolder(const std::string& recordedFolder);

// Where a receive goes on in ownFolder, the folder its state names: in it,
// or in the work folder beside the one file that took its place. A claimed
// folder is made when it is not there, or a new one beside it when another
// took the name and put something in it or holds it.
DownloadFolderChoice ContinueDownloadFolder(const std::string& ownFolder,
                                            const std::string& deliveryName,
                                            const std::string& ticket);

// Whether folderName is what a receive names the folder it makes for the
// delivery deliveryName: its safe name, or that name numbered ("name 1.ext")
// when it was taken.
bool IsDeliveryFolderName(const std::string& folderName, const std::string& deliveryName);

// Removes the work files of a receive whose spool is at spoolPath: the spool,
// its partial copy, its script and restore record, there or in the work
// folder of a single file beside the spool's folder (which goes too).
void RemoveReceiveWorkFiles(const std::string& spoolPath);

// Removes what a receive wrote in its download folder: the files its restore
// record proves it restored there and the folders on their paths left empty,
// the spool at spoolPath, its partial copy, its script and restore record, and
// the files that travelled on their own with their partial copies. The folder goes too when
// it is the one made for the delivery deliveryName and nothing but folders
// is left in it (those go with it); files of the user stay, and every folder
// with them.
void RemoveReceivedFiles(const std::string& downloadFolder, const std::string& spoolPath,
                         const std::string& deliveryName);
