// PostScript test material: small programs written by the test, the corpus files, and the
// gs command's own rendering of a file with the device settings the filter uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace siblingtest {

struct PpmImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Renders path with the gs command at dpi, cropped to the bounding box, without
// anti-aliasing, the default page A4, extra (PostScript) run after the file when given.
// False when gs wrote no page.
bool renderWithGs(const std::string& path, int32_t dpi, const std::string& outPpm, PpmImage* image,
                  const std::string& extra = {});

// A one-page EPS with that header comment block (lines without the "%!" first line) and body.
std::string epsProgram(const std::string& comments, const std::string& body);

} // namespace siblingtest
