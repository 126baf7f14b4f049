// Whole files as byte strings, and whether a path exists.
#pragma once

#include <string>

namespace testsupport {

// The file's bytes; empty when it cannot be read.
std::string readBytes(const std::string& path);
// Replaces the file with the bytes.
void writeBytes(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

} // namespace testsupport
