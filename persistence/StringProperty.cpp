#include "persistence/StringProperty.h"

#include "foundation/PersistentStore.h"
#include "foundation/PropertyClassIds.h"
#include "persistence/ByteReader.h"
#include "persistence/PropertyArena.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// The class bits: whether the text is a heap block the property owns, whose
// length is a size_t (a value set may be of any length); otherwise its length
// is the record's u32, in an arena block or the empty text below.
constexpr unsigned kOwned = 1;

constexpr std::string_view kUninitialized = "uninitialized value";

// The empty text, with no block of its own.
alignas(std::uint32_t) unsigned char g_empty[sizeof(std::uint32_t)] = {};

template <class Length> std::string_view ViewOf(const unsigned char* block) {
    Length length;
    std::memcpy(&length, block, sizeof length);
    return {reinterpret_cast<const char*>(block + sizeof length), static_cast<std::size_t>(length)};
}

} // namespace

// Texts are among the commonest properties of a loaded object: the class holds
// nothing beside where its text is.
static_assert(sizeof(CStringProperty) <= 24);

CStringProperty::~CStringProperty() {
    FreeOwned();
}

std::string_view CStringProperty::Text() const {
    if (!m_text)
        return kUninitialized;
    if (GetClassBits() == kOwned)
        return ViewOf<std::size_t>(m_text);
    return ViewOf<std::uint32_t>(m_text);
}

void CStringProperty::FreeOwned() {
    if (GetClassBits() == kOwned)
        ::operator delete(m_text);
    m_text = nullptr;
    SetClassBits(0);
}

char* CStringProperty::Place(std::size_t length, bool beside) {
    if (length == 0) {
        FreeOwned();
        m_text = g_empty;
        return nullptr;
    }
    if (beside && length <= std::numeric_limits<std::uint32_t>::max() - sizeof(std::uint32_t)) {
        if (void* room = CPropertyArena::AllocateBeside(this, sizeof(std::uint32_t) + length)) {
            FreeOwned();
            const auto stored = static_cast<std::uint32_t>(length);
            m_text = static_cast<unsigned char*>(room);
            std::memcpy(m_text, &stored, sizeof stored);
            return reinterpret_cast<char*>(m_text + sizeof stored);
        }
    }
    auto* block = static_cast<unsigned char*>(::operator new(sizeof(std::size_t) + length));
    FreeOwned();
    m_text = block;
    std::memcpy(m_text, &length, sizeof length);
    SetClassBits(kOwned);
    return reinterpret_cast<char*>(m_text + sizeof length);
}

void CStringProperty::StoreValue(const std::string& value) {
    if (char* bytes = Place(value.size(), false))
        std::memcpy(bytes, value.data(), value.size());
}

void CStringProperty::DoLoad(CPersistentStore* store, uint16_t) {
    // As the store reads a text: empty when its bytes are not all there.
    uint32_t length = 0;
    *store >> length;
    if (store->IsFailed() || !store->CheckRemaining(length)) {
        Place(0, false);
        return;
    }
    char* bytes = Place(length, true);
    if (bytes && !store->ReadExactly(bytes, length))
        Place(0, false);
}

bool CStringProperty::LoadFromBytes(CByteReader& bytes, uint16_t) {
    const size_t start = bytes.GetPosition();
    uint32_t length = 0;
    if (!bytes.Read(length))
        return false;
    const uint8_t* text = bytes.Take(length);
    if (!text) {
        bytes.SetPosition(start);
        return false;
    }
    if (char* room = Place(length, true))
        std::memcpy(room, text, length);
    return true;
}

void CStringProperty::DoSave(CPersistentStore* store) {
    const std::string_view text = Text();
    *store << static_cast<uint32_t>(4 + text.size());
    // As the store writes a text: nothing of one it cannot give a length.
    if (text.size() > std::numeric_limits<uint32_t>::max())
        return;
    *store << static_cast<uint32_t>(text.size());
    if (!text.empty())
        store->Write(text.data(), 1, static_cast<unsigned int>(text.size()));
}

const CId& CStringProperty::GetClassId() const {
    return CLSID_STRING_PROPERTY;
}
