/*
 * Reads and writes whole files in binary mode, so CR LF pairs reach the tests unchanged. Both
 * writeBytes overloads go through writeRaw.
 */
#include "tests/support/file_bytes.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A missing file and an empty one both give an empty string; use fileExists to tell them
    // apart.
    return bytes.str();
}

std::vector<uint8_t> readByteVector(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take each byte as it is, whitespace included.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

namespace {

bool writeRaw(const std::string& path, const char* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes, static_cast<std::streamsize>(size));
    return out.good();
}

} // namespace

bool writeBytes(const std::string& path, const std::string& bytes) {
    return writeRaw(path, bytes.data(), bytes.size());
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return writeRaw(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool fileExists(const std::string& path) {
    struct stat info {};
    // True for a directory as well, since only the lookup has to succeed.
    return stat(path.c_str(), &info) == 0;
}

} // namespace testsupport
