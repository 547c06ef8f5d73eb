/*
 * Turns result codes into message texts. VsmErrorDescription sorts a code by range: system error
 * numbers go to the C library through SystemMessage, the three successes with a meaning and the
 * failures go to VsmErrorTableText, and the remaining non-negative codes get one fixed text.
 * VsmErrorTableText runs a binary search over kRows, a constant array whose order is checked when
 * the file is compiled. No state is kept between calls.
 */
#include "foundation/ErrorTable.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <string.h>

namespace {

// One message of the table, found by its code.
struct ErrorRow {
    // Unsigned, so that literals from 0x80000000 up fit without a narrowing error and the
    // successes sort before the failures; as signed numbers the failures would come first.
    uint32_t code;
    // Points to a string literal, so a pointer handed out by VsmErrorTableText stays valid for the
    // whole run and must not be freed.
    const char* text;
};

// Sorted by code as unsigned numbers, for the binary search below.
constexpr ErrorRow kRows[] = {
    {0x00040100, "End of list has been reached. The object was not found."},
    {0x00040101, "The specified media has already been compressed on the local machine."},
    {0x00040102, "The specified media has already been decompressed on the local machine."},
    {0x8404A100, "Unable to create a rendering thread"},
#ifdef VSM_CONTROL_BUILD
    {0x84140100, "Unable to establish a connection."},
#else
    {0x84140100, "Unable to establish a connection to the Vesmar Network."},
#endif
    {0x84140101, "This method has not been implemented"},
#ifdef VSM_CONTROL_BUILD
    {0x84140103, "Unknown Error."},
#else
    {0x84140103, "Unknown Error. Please report to Vesmar Network."},
#endif
    {0x84140104, "Network error sending data on socket."},
    {0x84140105, "Network error receiving data on socket."},
    {0x84140106, "Error sending chat text to server."},
    {0x84140107, "Not event handler has been defined for this Vesmar Notification."},
    {0x84140108, "An ID for a Vesmar Object was specified more than once."},
    {0x84140109, "Unexpected rollback copy."},
    {0x8414010A, "Unable to clone."},
    {0x8414010B, "Unused."},
    {0x8414010C, "Bad command on Vesmar Notification Queue."},
    {0x8414010D, "An unexpected null pointer was passed to Vesmar Services."},
    {0x8414010E, "Parent object could not be found."},
    {0x8414010F, "An uninitialized value was encountered."},
    {0x84140110, "VesmarServices could not be launched."},
    {0x84140111, "VesmarServices could not be found."},
    {0x84140112, "VesmarInit is not properly installed."},
    {0x84140113, "Incompatible version of vesmar modules attemping to connect"},
    {0x84140114, "There is not enough memory to launch VesmarServices."},
    {0x88040100, "The Vesmar Object referenced has been deleted."},
    {0x88040101, "The call to Vesmar Services timed out."},
    {0x88040102, "Broadcast in progress. The object model cannot be altered or queried until it "
                 "has completed."},
    {0x88040103, "The local user attempted to edit an object owned by a remote user."},
    {0x88040104, "No interface has been attached to the Vesmar Object."},
    {0x88040105, "Cannot connect to server."},
    {0x88040106, "The username or password specified is invalid."},
    {0x88040107, "The community or studio specified on navigate is invalid."},
    {0x88040108, "Invalid studio specified."},
    {0x88040109, "Insufficient permission to perform action."},
    {0x8804010B, "Server events are currently blocked."},
    {0x8804010C, "A system error occurred."},
    {0x8804010D, "Server transaction in progress, please wait."},
    {0x8804010E, "Could not write media data to disk."},
    {0x8804010F, "The operation could not be cancelled."},
    {0x88040110, "The project is not compatible with your application."},
    {0x88040111, "The requested asset is no longer available because its containing project has "
                 "been scheduled for deletion."},
    {0x88040112, "The requested asset is a Mac-only file (probably an SD2)."},
    {0x88040113, "Could not login to ftp server."},
    {0x88040114,
     "The requested ftp transaction could not be completed.  See the vesmarservices log."},
    {0x88040126, "Attempted to post assets with no post flags set."},
    {0x88040134, "This operation is no longer supported."},
    {0x88040140, "The session cannot be downloaded unless you enter the correct encryption key."},
    {0x8804A000, "The plugin could not be loaded"},
    {0x8804A001, "The plugin could not be loaded because it does not contain the correct symbols"},
    {0x8804A002, "The plugin was not loaded at startup"},
    {0x8804A003, "The plugin could not be found"},
    {0x8804A004, "The plugin can not read the file because it is an unsupported type"},
    {0x8804A006, "The plugin can not read the file because it is in an unexpected format"},
    {0x8804A007, "The plugin can not read the file because it is invalid"},
    {0x8804A008, "The plugin can not open the ouput file"},
    {0x8804A009, "The plugin can not write to the output file"},
    {0x8804B008, "Unable to delete the specified file"},
    {0x88140100, "A project already exists in the current studio."},
    {0x88140101, "No Vesmar Object was found with the specified Id."},
    {0x88140102, "Error in communication with the Vesmar Object Model."},
    {0x88140103, "Not currently logged in to Vesmar Services."},
    {0x88140104, "Vesmar Object is not the parent of specified Vesmar Object."},
    {0x88140105, "Broadcast is not in progress."},
    {0x88140106, "Not enough memory available for the specified operation."},
    {0x88140107, "Unable to create Vesmar Object."},
    {0x88140108, "Cast failed."},
    {0x88140109, "Unexpected type specified."},
    {0x8814010A, "Not enough data available."},
    {0x8814010B, "More data available."},
    {0x8814010C, "Network error on send. Queue is empty."},
    {0x8814010D, "Undefined rendering specified."},
    {0x8814010E, "Argument error in call to Vesmar Services."},
    {0x8814010F, "Incompatible media types."},
    {0x88140110, "Media format is not specified."},
    {0x88140111, "The specified file was not found."},
    {0x88140112, "No plugins were found for performing compressing. Check specification of "
                 "plugin directory."},
    {0x88140113, "Error in specification of file name."},
    {0x88140114, "Rendering services has not been initialized."},
    {0x88140115, "The specified action is not supported by Vesmar Services."},
    {0x88140116, "Vesmar Services has not been initialized."},
    {0x88140117, "General usage error."},
    {0x88140118, "Creation of vesmar project cache folder failed. Ensure that the specified path "
                 "is valid and that you have write access."},
    {0x88140119, "No project cache folder has been set. Media cannot be downloaded, compressed or "
                 "decompressed until the project cache folder is set to a valid path."},
    {0x8814011B, "The specified rendering type in not supported by the current rendering plugin."},
    {0x8814011C, "One or more objects in the project have been locally modified. Download would "
                 "overwrite those object. Broadcast first then ForceDownload."},
    {0x8814011D, "There is not a project in the current studio at this time."},
    {0x8814011E, "No current location, or current location is not a studio."},
    {0x8814011F, "Not subscribed to studio."},
    {0x88140120, "The project folder specified is invalid. It will not be set."},
    {0x88140123, "Not enough disk space available for the specified operation."},
    {0x88140124, "Already rendering this asset."},
    {0x88140125, "The file name cannot contain the characters \\/:*?\"<>|"},
    {0x88140126, "Post/receive is already enabled."},
};

// Serves both failures without a row and system error numbers without a message.
constexpr const char kUnknown[] = "Unknown error condition.";
constexpr const char kSuccess[] = "Completed successfully.";

// Compares each row with the one before it. The >= refuses equal codes as well as descending ones,
// so a code entered twice is caught too; the search would only ever find the first of the two.
constexpr bool RowsSorted() {
    for (size_t i = 1; i < std::size(kRows); ++i) {
        if (kRows[i - 1].code >= kRows[i].code)
            return false;
    }
    return true;
}
// A row put in the wrong place stops the build here. Without the check the binary search could
// miss rows that are present, and their codes would be described as unknown.
static_assert(RowsSorted(), "the message table must stay sorted by code");

// The system's wording of an error number, in the C locale so that the text
// does not change with the user's language settings; empty when the system
// has no message for it.
std::string SystemMessage(int number) {
    // A separate locale object leaves the process's own locale alone, where setlocale would change
    // it for every thread. The null base asks for a new object, which has to be released with
    // freelocale.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // On failure the empty result makes VsmErrorDescription fall back to kUnknown.
    if (!c)
        return {};
    // Copied into a string before the locale is freed, because the returned pointer need not stay
    // valid after later calls.
    std::string text = strerror_l(number, c);
    freelocale(c);
    // The C library may word a number it does not know as "Unknown error" followed by the number.
    // rfind with position 0 tests only the start of the text, and the test relies on the English
    // wording that the C locale gives.
    if (text.empty() || text.rfind("Unknown error", 0) == 0)
        return {};
    return text;
}

} // namespace

// Gives null for 0 and for system error numbers as well, since neither have rows.
const char* VsmErrorTableText(VsmErrorType code) {
    // The key must be compared in the same unsigned order as the rows: VSM_E_TIMEOUT is negative
    // as an int32_t, but as 0x88040101 it lies after the successes.
    const uint32_t key = static_cast<uint32_t>(code);
    // Finds the first row whose code is not less than the key, which is not necessarily a match.
    const auto* row = std::lower_bound(std::begin(kRows), std::end(kRows), key,
                                       [](const ErrorRow& r, uint32_t k) { return r.code < k; });
    // For 0x84140102, which has no row, the search stops at 0x84140103 and the comparison turns
    // that into null. A key above the last row stops at the end, which must be ruled out first
    // because it cannot be dereferenced.
    return row != std::end(kRows) && row->code == key ? row->text : nullptr;
}

// The order of the tests matters: each range is taken out before a wider one that would swallow
// it.
std::string VsmErrorDescription(VsmErrorType code) {
    // System error numbers are positive, so they must be handled before the test for code >= 0,
    // which would report them as completed successfully.
    if (code >= 1 && code <= VSM_MAX_SYSTEM_ERROR) {
        std::string text = SystemMessage(code);
        return text.empty() ? kUnknown : text;
    }
    // The pointer goes straight into a std::string, which must not be built from null, so the rows
    // of these three codes have to stay in the table as long as they are named here.
    if (code == VSM_S_END_OF_LIST || code == VSM_S_ALREADY_COMPRESSED ||
        code == VSM_S_ALREADY_DECOMPRESSED)
        return VsmErrorTableText(code);
    // What arrives here is 0 or a code above VSM_MAX_SYSTEM_ERROR with no text of its own, such as
    // 0x00040200.
    if (code >= 0)
        return kSuccess;
    // Only negative codes get this far. VSM_E_SESSION_REVISION, 0x8804012D, has no row, so the
    // lookup gives null and kUnknown is returned in its place.
    const char* text = VsmErrorTableText(code);
    return text ? text : kUnknown;
}
