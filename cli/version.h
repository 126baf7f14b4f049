// What `epsfilter --version` prints.
#pragma once

#include <string>

// "epsfilter 0.1\n" and a line with the versions of the libraries the build used.
std::string versionText();
