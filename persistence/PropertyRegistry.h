#pragma once

#include <cstdint>

class CByteReader;
class CId;
class CPersistentStore;
class CProperty;
class CPropertyArena;

// The registry of property types: type code to class id, with one factory per
// class in the factory list of internal objects. Built once per process on the
// first call of any function here.
void RegisterPropertyTypes();

// Whether the code names a property type of this build (1-18 in the library,
// 1-20 in the control application).
bool IsKnownPropertyType(int16_t typeCode);

// The class id of a property type: {476304E0-C300-11D3-9F52-005004AF375F} with
// the first group raised by code - 1. The null id for codes this build does not
// know (outside 1-18 in the library, 1-20 in the control application).
const CId& GetPropertyClassId(int16_t typeCode);

// Reads the rest of one property record (the store stands just after its type
// code) and returns the property, caller owned; null when the type is unknown,
// the factories make nothing, the id is outside 1-32767, the record is cut short or
// the payload could not be taken. A refused record whose size field was read is
// skipped by that size when the bytes are there. With an arena the property is
// made in it where it has the room, so the caller holds it in a PropertyPtr.
CProperty* CreatePropertyFromStore(CPersistentStore* store, int16_t typeCode, int16_t objectVersion,
                                   CPropertyArena* arena = nullptr);

// The common case of a record, read straight from bytes in memory (the reader
// stands at its type code): a known type that reads itself from bytes, a valid
// id, and every byte the record needs there. Returns the property (caller
// owns) with the reader past the record; null with the reader where it was for
// any other record, which CreatePropertyFromStore then reads.
CProperty* ReadPropertyFromBytes(CByteReader& bytes, int16_t objectVersion, CPropertyArena* arena);
