/*
 * Holds the reference picture and the file expected for it, which the tests compare byte for byte
 * and cut into pieces. The two must be changed together, since the data lines are the rows in
 * hexadecimal. Including the header is what gives these constants external linkage; const objects
 * would otherwise be local to this source.
 */
#include "tests/support/example_file.h"

namespace testsupport {

// The 4 and 2 are 6 and 3 pixels at 0.75 point each, 4.5 and 2.25, truncated.
const char kExampleFile[] = "%!PS-Adobe-3.0 EPSF-3.0\r\n"
                            "%%TemplateBox:0 0 6 3\r\n"
                            "%%BoundingBox: 0 0 4 2\r\n"
                            "%%PageOrigin:0 0\r\n"
                            "/width 6 def\r\n"
                            "/height 3 def\r\n"
                            "/pixwidth 4 def\r\n"
                            "/pixheight 2 def\r\n"
                            "/picstr width string def\r\n"
                            "/dopic {\r\n"
                            "gsave\r\n"
                            "width height 8\r\n"
                            "[width 0 0 height neg 0 height]\r\n"
                            "{currentfile picstr readhexstring pop}\r\n"
                            "image\r\n"
                            "grestore\r\n"
                            "} def\r\n"
                            "pixwidth pixheight scale\r\n"
                            "dopic\r\n"
                            "001020304050\r\n"
                            "60708090A0B0\r\n"
                            "C0D0E0F0FF0A\r\n"
                            "%%Trailer\r\n"
                            "showpage\r\n";

// The last byte, 0A, shows that a leading zero digit is kept.
const uint8_t kExampleRows[3][6] = {{0x00, 0x10, 0x20, 0x30, 0x40, 0x50},
                                    {0x60, 0x70, 0x80, 0x90, 0xA0, 0xB0},
                                    {0xC0, 0xD0, 0xE0, 0xF0, 0xFF, 0x0A}};

} // namespace testsupport
