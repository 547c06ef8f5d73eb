#pragma once

#include <cstdint>
#include <string>

class CId;

// The result codes the property classes and the typed access report, and the
// helpers that throw them with the property's class id as object id.
namespace vsm::propertyerror {

constexpr int32_t kUnknown = static_cast<int32_t>(0x84140103);
constexpr int32_t kNullPointer = static_cast<int32_t>(0x8414010D);
constexpr int32_t kNoMemory = static_cast<int32_t>(0x88140106);
constexpr int32_t kMoreData = static_cast<int32_t>(0x8814010B);
constexpr int32_t kArgument = static_cast<int32_t>(0x8814010E);
constexpr int32_t kFileNotFound = static_cast<int32_t>(0x88140111);
constexpr int32_t kUnimplementedGet = static_cast<int32_t>(0x88140121);
constexpr int32_t kUnimplementedSet = static_cast<int32_t>(0x88140122);

// Source file named in the exceptions of the property classes.
constexpr const char* kSourceFile = "persistence/Property.h";

// Throws the exception class that the code's bits choose, built with the
// property class id, this file's name and the operation as context.
[[noreturn]] void Throw(int32_t code, const CId& classId, int32_t line, const std::string& context);

// Writes an error line under the current log scope, then throws as above.
[[noreturn]] void LogAndThrow(int32_t code, const CId& classId, int32_t line,
                              const std::string& context, const std::string& logLine);

} // namespace vsm::propertyerror
