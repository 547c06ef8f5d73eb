/*
 * Runs a delivery's spool and script as a pair, from packing through sending to receiving. Packing
 * appends object chunks to the spool and catalogue entries to the script; SwitchToScript then
 * closes the spool, and the work goes on through the script. On the receiving side Process first
 * derives the script from the chunks of the spool. From there ReadEntry hands out each entry with
 * its position, and WriteMark or ResetEntry patches the entry in place at that position. Most
 * methods use the file pointers unchecked, so the script must exist before entries are read or
 * marked.
 */
#include "delivery/packing/DeliveryScript.h"

#include "delivery/packing/DeliveryObject.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Folders.h"
#include "foundation/LogScope.h"
#include "foundation/SpoolFile.h"

#include <cstdio>
#include <stdexcept>

namespace {

// Reads every entry of a script file: false unless it holds every entry its
// header counts, each read to its end.
bool ReadEntries(const std::string& scriptName, std::vector<DeliveryScriptEntry>* entries) {
    CSpoolFile script(scriptName, CSpoolFile::MODE_READ);
    script.SetKeep(true);
    // A negative count would skip the loop below and let a damaged script pass for an empty, whole
    // one.
    if (!script.HasValidHeader() || script.GetRecordCount() < 0)
        return false;
    CSpoolDelivAdapter adapter(&script);
    for (int32_t i = 0; i < script.GetRecordCount(); ++i) {
        DeliveryScriptEntry entry;
        const int32_t read = adapter.ReadScriptEntry(entry);
        // A marked entry is one already done and as valid as an open one. The file's own state is
        // asked too, since a read can run dry while the adapter still returns a good code.
        if ((read != VSM_OK && read != DELIVERY_ENTRY_MARKED) || script.IsFailed())
            return false;
        // Entries read before a failure stay in the list, which RemoveSendFiles relies on for a
        // catalogue cut short.
        if (entries)
            entries->push_back(std::move(entry));
    }
    // A position beyond the size means the last entry claims more than the file holds: at 120 in a
    // file of 100 bytes the script is refused.
    return script.GetPosition() <= script.GetSize();
}

// Why a file failed at a write: VSM_OK when it did not, VSM_E_DISK_SPACE for
// a full disk. A file only read fails harmlessly at its end.
int32_t WriteFailureOf(const CSpoolFile& file) {
    // The recorded error goes first because it can tell a full disk from other causes; the plain
    // failed flag only yields VSM_E_MEDIA_WRITE.
    if (file.GetWriteError() != 0)
        return LocalWriteFailureCode(file.GetWriteError());
    return file.IsFailed() && file.GetMode() != CSpoolFile::MODE_READ ? VSM_E_MEDIA_WRITE : VSM_OK;
}

// Whether a receiving script left by an earlier attempt reads back whole.
bool ReadsBackWhole(const std::string& scriptName) {
    return ReadEntries(scriptName, nullptr);
}

} // namespace

CDeliveryScript::CDeliveryScript()
    : m_spool(std::make_unique<CSpoolFile>(true)), m_script(std::make_unique<CSpoolFile>(true)),
      m_state(STATE_WRITING_SPOOL) {}

// Starts in STATE_SENDING even with a new spool, so WriteObject refuses until Rewind has put the
// state back to writing.
CDeliveryScript::CDeliveryScript(const char* spoolPath, const char* scriptPath)
    : m_spool(spoolPath ? std::make_unique<CSpoolFile>(spoolPath, CSpoolFile::MODE_READ)
                        : std::make_unique<CSpoolFile>(true)),
      m_script(std::make_unique<CSpoolFile>(scriptPath, CSpoolFile::MODE_READ)),
      m_state(STATE_SENDING) {}

// The script stays null until Process makes or takes over one; ReadEntry, WriteMark and ResetEntry
// must wait for that.
CDeliveryScript::CDeliveryScript(const char* spoolPath)
    : m_spool(std::make_unique<CSpoolFile>(spoolPath, CSpoolFile::MODE_READ)),
      m_state(STATE_RECEIVED) {}

CDeliveryScript::~CDeliveryScript() {
    m_script.reset();
    m_spool.reset();
}

int32_t CDeliveryScript::WriteObject(CDeliveryObject* object) {
    if (m_state != STATE_WRITING_SPOOL)
        return VSM_E_UNKNOWN;
    const int32_t result = CSpoolDelivAdapter(m_spool.get()).WriteObject(object);
    // Flushed even when the object failed, and a failed flush outranks the adapter's code, so that
    // a full disk is reported as one.
    if (!m_spool->Flush())
        return WriteFailureOf(*m_spool);
    return result;
}

int32_t CDeliveryScript::SkipObject() {
    if (!m_spool)
        return 0;
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryScript::SkipObject");
    const int32_t at = m_spool->GetPosition();
    uint32_t tag = 0, length = 0;
    *m_spool >> tag >> length;
    if (!m_spool->IsFailed() && tag == DELIVERY_TAG_DELI && m_spool->CheckRemaining(length)) {
        m_spool->SetPosition(m_spool->GetPosition() + static_cast<int32_t>(length));
        // The tag and the length take 4 bytes each before the body: a chunk of length 120 counts
        // as 128.
        return static_cast<int32_t>(length) + 8;
    }
    VSM_LOG(LOG_LEVEL_ERROR, "Invalid chunk ID '" << ChunkTagText(tag) << "' at offset " << at);
    // Goes back to the start of the bad record, or to the end of the spool if even that seek
    // fails, before throwing.
    if (m_spool->SetPosition(at) != VSM_OK) {
        VSM_LOG(LOG_LEVEL_WARNING, "Spool size " << m_spool->GetSize() << ", Spool position "
                                                 << m_spool->GetPosition()
                                                 << ", Desired spool position " << at);
        m_spool->SetPosition(m_spool->GetSize());
    }
    throw std::runtime_error("damaged delivery spool");
}

int32_t CDeliveryScript::SkipToObject(int32_t n) {
    m_spool->Close();
    const int32_t reached = m_spool->SkipRecords(n);
    // The count excludes the chunk about to be replaced: if 4 is reached, it becomes 3 and the
    // next chunk written is the fourth.
    m_spool->SetRecordCount(reached - 1);
    return VSM_OK;
}

int32_t CDeliveryScript::ReadEntry(DeliveryScriptEntry& entry, int32_t& position) {
    // Taken before the read moves on, as WriteMark and ResetEntry need the entry's first byte.
    position = m_script->GetPosition();
    return CSpoolDelivAdapter(m_script.get()).ReadScriptEntry(entry);
}

int32_t CDeliveryScript::WriteScriptEntry(const std::string& path) {
    return WriteScriptEntry(path, CPersistentFile::GetFileSize(path));
}

int32_t CDeliveryScript::WriteScriptEntry(const std::string& path, uint32_t size, uint8_t kind) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryScript::WriteScriptEntry");
    DeliveryScriptEntry entry;
    entry.path = path;
    entry.size = size;
    // Equal to the plain size until WriteMark records what was really stored.
    entry.storedSize = entry.size;
    entry.kind = kind;
    // The absolute path is no shorter than the one stored.
    m_storedOverhead += CDeliveryObject::StoredOverheadOf(path.size());
    VSM_LOG(LOG_LEVEL_VERBOSE, path << " of size " << entry.size);
    const int32_t written = CSpoolDelivAdapter(m_script.get()).WriteScriptEntry(entry, true);
    const int32_t failure = WriteFailureOf(*m_script);
    // The file's reason replaces the adapter's code only when the entry was not written.
    return written != VSM_OK && failure != VSM_OK ? failure : written;
}

int32_t CDeliveryScript::WriteMark(int32_t position, uint32_t zlibSaving, uint32_t losslessSaving,
                                   uint32_t inlineBytes, uint32_t storedSize) {
    const int32_t saved = m_script->GetPosition();
    // Overwrites fields without changing the entry's length, so later entries stay where they are.
    // For an entry at 100 the tag goes to 100, the length at 104 is left alone, and the four
    // values fill 108 to 123.
    m_script->SetPosition(position);
    *m_script << static_cast<uint32_t>(DELIVERY_TAG_MARK);
    m_script->SetPosition(position + 8);
    *m_script << zlibSaving << losslessSaving << inlineBytes << storedSize;
    // Back to where the caller was, so reading entries in sequence goes on undisturbed.
    m_script->SetPosition(saved);
    if (!m_script->Flush())
        return WriteFailureOf(*m_script);
    if (!m_spool->Flush())
        return WriteFailureOf(*m_spool);
    return VSM_OK;
}

int32_t CDeliveryScript::FinishCatalogue() {
    // Closed, its buffered entries and its count reach the disk, or fail
    // here rather than unseen at a later reopen.
    m_script->Close();
    return WriteFailureOf(*m_script);
}

int32_t CDeliveryScript::SpoolWriteFailure() const {
    return m_spool ? WriteFailureOf(*m_spool) : VSM_E_UNKNOWN;
}

// Makes a marked entry open again by restoring its tag; the savings written by WriteMark stay.
// Unlike WriteMark it leaves the position at the entry, so the next ReadEntry returns this one.
void CDeliveryScript::ResetEntry(int32_t position) {
    m_script->SetPosition(position);
    *m_script << static_cast<uint32_t>(DELIVERY_TAG_SCRI);
    m_script->SetPosition(position);
}

bool CDeliveryScript::ListEntries(std::vector<DeliveryScriptEntry>& entries) const {
    entries.clear();
    if (!m_script)
        return false;
    // ReadEntries opens the file by name and sees only what has left this handle's buffer.
    m_script->Flush();
    return ReadEntries(m_script->GetFilename(), &entries);
}

std::string CDeliveryScript::ScriptNameOf(const std::string& spoolName) {
    const size_t slash = spoolName.find_last_of('/');
    const size_t dot = spoolName.rfind('.');
    // A dot before the last slash belongs to a folder: "/a/b.spool" gives "/a/b.vxss", but
    // "/a.d/b" gives "/a.d/b.vxss".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return spoolName + ".vxss";
    return spoolName.substr(0, dot) + ".vxss";
}

int32_t CDeliveryScript::Process(DeliveryWorkCallback callback) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryScript::Process");
    m_spool->ReopenForReading();
    const int32_t chunks = m_spool->GetRecordCount();
    const std::string scriptName = ScriptNameOf(m_spool->GetFilename());
    if (!m_spool->HasValidHeader()) {
        VSM_LOG(LOG_LEVEL_ERROR, "The downloaded spool does not read as one");
        return DELIVERY_NOT_A_SPOOL;
    }
    if (CPersistentFile::FileExists(scriptName) && !ReadsBackWhole(scriptName)) {
        // Its marks are lost with it; the files already fetched are found
        // whole at their places and not fetched again.
        VSM_LOG(LOG_LEVEL_WARNING,
                "The receiving script " << scriptName << " is not whole; it is made again");
        std::remove(scriptName.c_str());
    }
    if (!CPersistentFile::FileExists(scriptName)) {
        // Built under a name of its own and moved into place once whole, so an interrupted build
        // is never taken for a finished script.
        const std::string building = scriptName + "~";
        {
            CSpoolFile script(building, CSpoolFile::MODE_WRITE);
            CSpoolDelivAdapter from(m_spool.get());
            CSpoolDelivAdapter to(&script);
            for (int32_t i = 0; i < chunks; ++i) {
                DeliveryScriptEntry entry;
                const int32_t read = from.ReadScriptEntry(entry);
                // A chunk without an embedded entry adds nothing: five chunks of which two carry
                // entries give a script of two.
                if (read == VSM_OK) {
                    m_total += entry.size;
                    if (to.WriteScriptEntry(entry, true) != VSM_OK)
                        script.MarkFailed();
                } else if (read != VSM_E_OBJECT_NOT_FOUND && read != DELIVERY_ENTRY_MARKED) {
                    VSM_LOG(LOG_LEVEL_ERROR, "The spool is damaged at chunk " << i + 1);
                    script.Close();
                    std::remove(building.c_str());
                    return read;
                }
                // Reports no progress, but lets the callback stop the loop at each chunk.
                if (const int32_t ticked = callback(DELIVERY_PROGRESS_ID, 0, WORK_KIND_NETWORK_UP);
                    ticked != VSM_OK)
                    return ticked;
            }
            // Closed before the check, because buffered entries may fail only when they are
            // written out.
            script.Close();
            if (script.IsFailed()) {
                // Said as what it is: a full disk is mended by room, and the
                // whole spool stays for that.
                std::remove(building.c_str());
                return script.GetWriteError() != 0 ? LocalWriteFailureCode(script.GetWriteError())
                                                   : VSM_E_UNKNOWN;
            }
        }
        if (VsmMoveFile(building, scriptName) != VSM_OK)
            return VSM_E_MEDIA_WRITE;
    }
    // Opened for update, since marks are written into existing entries.
    m_script = std::make_unique<CSpoolFile>(scriptName, CSpoolFile::MODE_UPDATE);
    m_script->SetKeep(true);
    SwitchToScript();
    return VSM_OK;
}

// Moves each side from its spool state to its script state; in a script state already, it only
// closes and reopens the files.
void CDeliveryScript::SwitchToScript() {
    if (m_state == STATE_WRITING_SPOOL)
        m_state = STATE_SENDING;
    else if (m_state == STATE_RECEIVED)
        m_state = STATE_RECEIVING;
    m_spool->Close();
    if (m_script)
        m_script->ReopenForUpdate();
}

// Returns a send to packing: the spool takes chunks again while the catalogue is only read. The
// script must exist.
void CDeliveryScript::Rewind() {
    m_state = STATE_WRITING_SPOOL;
    m_spool->ReopenForUpdate();
    m_script->ReopenForReading();
}

bool CDeliveryScript::KeepFiles() {
    m_spool->SetKeep(true);
    if (m_script)
        m_script->SetKeep(true);
    return true;
}

void CDeliveryScript::Discard() {
    for (std::unique_ptr<CSpoolFile>* file : {&m_script, &m_spool}) {
        if (!*file)
            continue;
        // Copied while the object still exists; the file is then closed before it is removed by
        // name.
        const std::string name = (*file)->GetFilename();
        (*file)->SetKeep(true);
        file->reset();
        if (!name.empty())
            std::remove(name.c_str());
    }
}

void CDeliveryScript::RemoveSendFiles(const std::string& spoolPath, const std::string& scriptPath) {
    // A catalogue cut short still names the files coded before its end.
    std::vector<DeliveryScriptEntry> entries;
    try {
        if (!scriptPath.empty())
            ReadEntries(scriptPath, &entries);
    } catch (...) {
        // Unreadable: the spool and catalogue still go.
    }
    // The coded data goes before the catalogue, the list that names its sources.
    for (const DeliveryScriptEntry& entry : entries)
        CDeliveryObject::RemoveWorkOf(entry.path);
    for (const std::string* file : {&spoolPath, &scriptPath})
        if (!file->empty())
            std::remove(file->c_str());
}

int32_t CDeliveryScript::GetEntryCount() const {
    return m_script ? m_script->GetRecordCount() : 0;
}

bool CDeliveryScript::HasValidSpool() const {
    return m_spool && m_spool->HasValidHeader();
}

bool CDeliveryScript::HasValidCatalogue() const {
    return m_script && m_script->HasValidHeader() && m_script->GetRecordCount() > 0;
}

int32_t CDeliveryScript::GetSpoolSize() const {
    return m_spool ? m_spool->GetSize() : 0;
}

int32_t CDeliveryScript::GetSpoolPosition() const {
    return m_spool ? m_spool->GetPosition() : 0;
}

void CDeliveryScript::GetSpoolFilename(std::string& name) const {
    name = m_spool ? m_spool->GetFilename() : std::string();
}

void CDeliveryScript::GetScriptFilename(std::string& name) const {
    name = m_script ? m_script->GetFilename() : std::string();
}

// The adapter works on the current script object, so it must not be used after Process replaces
// that object or Discard drops it.
CSpoolDelivAdapter CDeliveryScript::GetScriptAdapter() {
    return CSpoolDelivAdapter(m_script.get());
}
