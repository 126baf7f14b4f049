// Whole files as byte strings, and whether a path exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readBytes(const std::string& path);
std::vector<uint8_t> readByteVector(const std::string& path);
// Replaces the file with the bytes; false when the stream failed.
bool writeBytes(const std::string& path, const std::string& bytes);
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);

} // namespace testsupport
