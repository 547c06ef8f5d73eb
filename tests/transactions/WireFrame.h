#pragma once

// A stream frame written byte by byte from the protocol's layout, independent of
// the message classes under test: the reference the tests compare with and the
// frames they feed in.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vsm::test {

using Bytes = std::vector<uint8_t>;

// Bytes as the stand-in server writes them in its controls: lower-case
// hexadecimal pairs, nothing between.
inline std::string LowerHex(const Bytes& bytes) {
    std::string out;
    for (uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

class WireBody {
public:
    WireBody& Int32(int32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> shift));
        return *this;
    }
    WireBody& Int64(int64_t value) {
        Int32(static_cast<int32_t>(static_cast<uint64_t>(value) >> 32));
        return Int32(static_cast<int32_t>(value & 0xFFFFFFFF));
    }
    WireBody& Byte(uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    WireBody& Bool(bool value) { return Byte(value ? 1 : 0); }
    WireBody& String(const std::string& text) {
        Int32(static_cast<int32_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
        return *this;
    }
    WireBody& Raw(const Bytes& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const Bytes& Data() const { return m_bytes; }

private:
    Bytes m_bytes;
};

class WireFrame {
public:
    explicit WireFrame(std::string destination) : m_destination(std::move(destination)) {}

    WireFrame& Int32(const std::string& name, int32_t value) {
        m_properties[name] = WireBody().Byte(3).Int32(value).Data();
        m_values[name] = std::to_string(value);
        return *this;
    }
    WireFrame& Int64(const std::string& name, int64_t value) {
        m_properties[name] = WireBody().Byte(5).Int64(value).Data();
        m_values[name] = std::to_string(value);
        return *this;
    }
    WireFrame& Bool(const std::string& name, bool value) {
        m_properties[name] = WireBody().Byte(1).Bool(value).Data();
        m_values[name] = value ? "true" : "false";
        return *this;
    }
    WireFrame& String(const std::string& name, const std::string& value) {
        m_properties[name] = WireBody().Byte(6).String(value).Data();
        m_values[name] = JsonText(value);
        return *this;
    }
    WireFrame& Drop(const std::string& name) {
        m_properties.erase(name);
        m_values.erase(name);
        return *this;
    }
    WireFrame& Body(const WireBody& body) {
        m_body = body.Data();
        return *this;
    }

    // Magic, length, destination, properties in name order, body.
    Bytes Encode() const {
        WireBody rest;
        rest.String(m_destination).Int32(static_cast<int32_t>(m_properties.size()));
        for (const auto& [name, value] : m_properties)
            rest.String(name).Raw(value);
        rest.Int32(static_cast<int32_t>(m_body.size())).Raw(m_body);
        WireBody frame;
        frame.Int32(static_cast<int32_t>(0xBAB1F00D))
            .Int32(static_cast<int32_t>(rest.Data().size()))
            .Raw(rest.Data());
        return frame.Data();
    }

    // The stand-in server's report of this frame as a request it decoded (its
    // "requests" control): destination, property values in wire order with
    // the secret ones masked, body in lower-case hexadecimal.
    std::string Described() const {
        static const std::set<std::string> secrets = {"Password", "Key", "Ticket"};
        std::string out = "{\"destination\": " + JsonText(m_destination) + ", \"properties\": {";
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (it != m_values.begin())
                out += ", ";
            out += JsonText(it->first) + ": " +
                   (secrets.count(it->first) ? JsonText("***") : it->second);
        }
        return out + "}, \"body_hex\": \"" + LowerHex(m_body) + "\"}";
    }

private:
    // A text as a JSON string (the tests' texts are plain ASCII).
    static std::string JsonText(const std::string& text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    std::string m_destination;
    // std::string orders by unsigned bytes, a prefix first: the wire's order.
    std::map<std::string, Bytes> m_properties;
    std::map<std::string, std::string> m_values;
    Bytes m_body;
};

} // namespace vsm::test
