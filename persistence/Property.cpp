/*
 * Implements what typed properties share: the packed state word, the start of a saved record, and
 * a refusing default for each typed accessor. A save writes the header, lets the derived class add
 * its payload through DoSave, and then clears the modified flag. A derived class overrides the
 * accessors of its own type; a call for another type ends up in one of the throwing helpers here.
 * Those helpers never return, which is why the accessor bodies have no return statement.
 */
#include "persistence/Property.h"

#include "foundation/Fade.h"
#include "foundation/Id.h"
#include "foundation/PersistentStore.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmException.h"
#include "foundation/VsmTimeSignature.h"
#include "persistence/DataLocator.h"
#include "persistence/PlugInDescriptor.h"
#include "persistence/PropertyErrors.h"
#include "persistence/PropertyIds.h"

// Flags and id start at zero. Zero is not a valid id, so SetId has to run before the property is
// saved as a usable record.
CProperty::CProperty(uint16_t typeCode) : m_word(typeCode & kTypeMask) {
    // Without this guarantee the mask would silently change a code: 0x100 would become 0.
    static_assert(PROPERTY_TYPE_LAST <= kTypeMask, "every type code fits the word's type bits");
}

CProperty::~CProperty() = default;

// Touches neither the reader nor the property, so the caller can still fall back on DoLoad.
bool CProperty::LoadFromBytes(CByteReader&, uint16_t) {
    return false;
}

void CProperty::SetId(int32_t id) {
    // Replaces only the id bits: id 5 becomes 0x00050000 and the type, flags and modified bit
    // survive. An unchecked id loses its high bits without an error; 0x8000 would be stored as 0.
    // The cast comes before the shift so that the shift works on unsigned bits.
    m_word = (m_word & ~kIdMask) | ((static_cast<uint32_t>(id) << kIdShift) & kIdMask);
}

void CProperty::SetModified(bool modified) {
    if (modified)
        m_word |= kModifiedBit;
    else
        m_word &= ~kModifiedBit;
}

// The operand types select the store's stream operators, so they are part of the record format:
// the type code goes out as uint16_t although it takes 8 bits in the word, and the version needs
// its cast because a plain 1 is an int.
void CProperty::WriteHeader(CPersistentStore* store, bool withVersion) {
    *store << GetTypeCode() << static_cast<int32_t>(GetId());
    if (withVersion)
        *store << static_cast<uint16_t>(1);
}

void CProperty::Save(CPersistentStore* store) {
    WriteHeader(store, false);
    DoSave(store);
    // Cleared last, so that a DoSave that throws leaves the property marked as modified.
    SetModified(false);
}

// Unlike Save this is not virtual: a class that overrides Save still gets this header and order
// here, with its own DoSave.
void CProperty::SaveWithVersion(CPersistentStore* store) {
    WriteHeader(store, true);
    DoSave(store);
    SetModified(false);
}

void CProperty::ThrowUnimplementedGet() const {
    // GetClassId is virtual, so the exception names the concrete class. The line number is that of
    // this helper, the same for every getter, and does not tell which accessor was called.
    CVsmLogicException exception(vsm::propertyerror::kUnimplementedGet, CVesmarId(GetClassId()),
                                 __LINE__, vsm::propertyerror::kSourceFile,
                                 "Unimplemented Get Property method");
    throw exception;
}

void CProperty::ThrowUnimplementedSet() const {
    CVsmLogicException exception(vsm::propertyerror::kUnimplementedSet, CVesmarId(GetClassId()),
                                 __LINE__, vsm::propertyerror::kSourceFile,
                                 "Unimplemented Set Property method");
    throw exception;
}

// Static, so it has no object whose class id it could report, unlike the two refusals above.
void CProperty::ThrowNoFileOperation() {
    throw CVsmFatalException();
}

// The accessors of every type but the class's own refuse.
bool CProperty::GetBool(CPersistent*) {
    ThrowUnimplementedGet();
}
int8_t CProperty::GetInt8(CPersistent*) {
    ThrowUnimplementedGet();
}
int16_t CProperty::GetInt16(CPersistent*) {
    ThrowUnimplementedGet();
}
int32_t CProperty::GetInt32(CPersistent*) {
    ThrowUnimplementedGet();
}
uint8_t CProperty::GetUint8(CPersistent*) {
    ThrowUnimplementedGet();
}
uint16_t CProperty::GetUint16(CPersistent*) {
    ThrowUnimplementedGet();
}
uint32_t CProperty::GetUint32(CPersistent*) {
    ThrowUnimplementedGet();
}
std::string CProperty::GetString(CPersistent*) {
    ThrowUnimplementedGet();
}
struct tm CProperty::GetDateTime(CPersistent*) {
    ThrowUnimplementedGet();
}
CId CProperty::GetVesmarId(CPersistent*) {
    ThrowUnimplementedGet();
}
CVsmEditRate CProperty::GetEditRate(CPersistent*) {
    ThrowUnimplementedGet();
}
CVsmTimeSignature CProperty::GetTimeSignature(CPersistent*) {
    ThrowUnimplementedGet();
}
Fade CProperty::GetFade(CPersistent*) {
    ThrowUnimplementedGet();
}
PlugInDescriptor CProperty::GetPlugInDesc(CPersistent*) {
    ThrowUnimplementedGet();
}
DataLocator CProperty::GetDataLocator(CPersistent*) {
    ThrowUnimplementedGet();
}
// Throws before writing through the out pointer, so the caller's variable keeps its old value; the
// same holds for the next two getters.
void CProperty::GetRndrParams(CPersistent*, RenderParameters**) {
    ThrowUnimplementedGet();
}
void CProperty::GetMediaFormat(CPersistent*, CVsmMediaFormat**) {
    ThrowUnimplementedGet();
}
void CProperty::GetBlob(CPersistent*, void*, int32_t*) {
    ThrowUnimplementedGet();
}
int32_t CProperty::GetBlobSize() {
    ThrowUnimplementedGet();
}

// A setter refuses by throwing because a false result already means that the value did not change.
bool CProperty::SetBool(CPersistent*, bool) {
    ThrowUnimplementedSet();
}
bool CProperty::SetInt8(CPersistent*, int8_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetInt16(CPersistent*, int16_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetInt32(CPersistent*, int32_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetUint8(CPersistent*, uint8_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetUint16(CPersistent*, uint16_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetUint32(CPersistent*, uint32_t) {
    ThrowUnimplementedSet();
}
bool CProperty::SetString(CPersistent*, const std::string&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetDateTime(CPersistent*, const struct tm&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetVesmarId(CPersistent*, const CId&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetEditRate(CPersistent*, const CVsmEditRate&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetTimeSignature(CPersistent*, const CVsmTimeSignature&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetFade(CPersistent*, const Fade&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetPlugInDesc(CPersistent*, const PlugInDescriptor&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetDataLocator(CPersistent*, const DataLocator&) {
    ThrowUnimplementedSet();
}
bool CProperty::SetRndrParams(CPersistent*, const RenderParameters*) {
    ThrowUnimplementedSet();
}
bool CProperty::SetMediaFormat(CPersistent*, const CVsmMediaFormat*) {
    ThrowUnimplementedSet();
}
bool CProperty::SetBlob(CPersistent*, const void*, int32_t) {
    ThrowUnimplementedSet();
}

#ifdef VSM_CONTROL_BUILD
// The path accessors refuse with the logic exception of the other accessors, whereas the file
// operations below throw the fatal one, so a handler for one kind need not catch the other.
bool CProperty::SetPathname(CPersistent*, const std::string&) {
    ThrowUnimplementedSet();
}
std::string CProperty::GetPathname(CPersistent*) {
    ThrowUnimplementedGet();
}
// Overloads the SetBlob that takes memory. A class that overrides just one of the two hides the
// other from calls made through its own type, though not from calls through CProperty.
bool CProperty::SetBlob(CPersistent*, CPersistentStore*) {
    ThrowUnimplementedSet();
}
CPersistentFile* CProperty::OpenFile(bool) {
    ThrowNoFileOperation();
}
int32_t CProperty::SetFile(const std::string&) {
    ThrowNoFileOperation();
}
void CProperty::WriteFile(CPersistentStore*, int32_t) {
    ThrowNoFileOperation();
}
#endif
