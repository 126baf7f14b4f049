// PostScript test material and the gs command's rendering as reference.
#include "tests/filters_postscript/ps_fixtures.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "tests/filters_tiff/sibling_harness.h"

namespace siblingtest {

namespace {

// P6 with comments, maximum 255.
bool readPpm(const std::string& path, PpmImage* image) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6")
        return false;
    int32_t fields[3];
    for (int32_t& field : fields) {
        in >> std::ws;
        while (in.peek() == '#') {
            std::string comment;
            std::getline(in, comment);
            in >> std::ws;
        }
        in >> field;
    }
    in.get();
    if (fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0)
        return false;
    image->width = fields[0];
    image->height = fields[1];
    image->rgb.resize(size_t(image->width) * image->height * 3);
    in.read(reinterpret_cast<char*>(image->rgb.data()),
            static_cast<std::streamsize>(image->rgb.size()));
    return bool(in);
}

} // namespace

bool renderWithGs(const std::string& path, int32_t dpi, const std::string& outPpm, PpmImage* image,
                  const std::string& extra) {
    std::string command =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -sDEVICE=ppmraw -r" + std::to_string(dpi) +
        " -dTextAlphaBits=1 -dGraphicsAlphaBits=1 -sPAPERSIZE=a4 -o " + outPpm + " " + path;
    if (!extra.empty())
        command += " -c '" + extra + "'";
    command += " >/dev/null 2>&1";
    std::remove(outPpm.c_str());
    runCommand(command);
    return readPpm(outPpm, image);
}

std::string epsProgram(const std::string& comments, const std::string& body) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n" + comments + body;
}

} // namespace siblingtest
