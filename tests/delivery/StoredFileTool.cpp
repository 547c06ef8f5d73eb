// Reads and writes a delivery's stored files as the media server holds them
// ("ENCR", the plain size, then the plain bytes enciphered under the
// delivery's id in 8-byte blocks), so that the end-to-end tests can damage a
// stored spool the way a broken or hostile sender would:
//
//   vsm_stored_file_tool decipher KEY_FILE STORED PLAIN
//   vsm_stored_file_tool encipher KEY_FILE PLAIN STORED
//
// KEY_FILE holds a delivery key (its first line); exits 1 on any failure.
#include "delivery/state/DeliveryKeys.h"
#include "foundation/BigEndian.h"
#include "persistence/Blowfish.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kHeader = 8;
constexpr size_t kBlock = 8;

bool ReadAll(const std::string& path, Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad() && in.is_open();
}

bool WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out.flush());
}

bool KeyCipher(const std::string& keyFile, CBlowfish& cipher) {
    std::ifstream in(keyFile);
    std::string key;
    std::getline(in, key);
    uint64_t deliveryId = 0;
    if (DecodeDeliveryPart(key, deliveryId) != VSM_OK)
        return false;
    uint8_t bytes[8];
    for (size_t i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<uint8_t>(deliveryId >> (8 * i));
    return CBlowfish::SetKey(&cipher, bytes, sizeof bytes) == VSM_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: vsm_stored_file_tool decipher|encipher KEY_FILE FROM TO\n";
        return 1;
    }
    const std::string verb = argv[1];
    CBlowfish cipher;
    Bytes from;
    if (!KeyCipher(argv[2], cipher) || !ReadAll(argv[3], from)) {
        std::cerr << "cannot read the key or " << argv[3] << "\n";
        return 1;
    }
    Bytes to;
    if (verb == "decipher") {
        if (from.size() < kHeader || std::memcmp(from.data(), "ENCR", 4) != 0 ||
            (from.size() - kHeader) % kBlock != 0) {
            std::cerr << argv[3] << " is no enciphered file\n";
            return 1;
        }
        const size_t plainSize = vsm::be::Get32(from.data() + 4);
        to.assign(from.begin() + kHeader, from.end());
        CBlowfish::DecryptBlocks(&cipher, to.data(), to.size());
        if (plainSize > to.size()) {
            std::cerr << argv[3] << " is shorter than its header says\n";
            return 1;
        }
        to.resize(plainSize);
    } else if (verb == "encipher") {
        Bytes body = from;
        body.resize((from.size() + kBlock - 1) / kBlock * kBlock, 0);
        CBlowfish::EncryptBlocks(&cipher, body.data(), body.size());
        to = {'E', 'N', 'C', 'R', 0, 0, 0, 0};
        vsm::be::Put32(to.data() + 4, static_cast<uint32_t>(from.size()));
        to.insert(to.end(), body.begin(), body.end());
    } else {
        std::cerr << "unknown verb " << verb << "\n";
        return 1;
    }
    return WriteAll(argv[4], to) ? 0 : 1;
}
