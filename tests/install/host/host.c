/* A host program built against an installed epsfilter: loads an EPS file through the installed
 * filter modules and prints what it got. Usage: host MODULES_DIR FILE.eps (ASCII names). */
#include <stdio.h>
#include <string.h>

#include "host/filter_chain.h"
#include "host/obrilk.h"

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    char16_t name[4096];
    size_t length = strlen(argv[2]);
    if (length >= sizeof name / sizeof name[0])
        return 2;
    for (size_t i = 0; i <= length; ++i)
        name[i] = (char16_t)(unsigned char)argv[2][i];

    int status = 1;
    FilterChain* chain = NULL;
    if (filterChainOpen(&chain, argv[1]) == RC_OK) {
        FilterProbe probe;
        filterProbeReset(&probe);
        BitmapRecord bitmap;
        kernelResetBitmap(&bitmap);
        if (filterChainProbe(chain, name, NULL, &probe) == RC_OK &&
            filterChainLoad(chain, name, NULL, &probe, &bitmap) == RC_OK) {
            printf("%s %d x %d, %d bits per pixel\n", filterModuleRow(probe.module)->fileName,
                   bitmap.width, bitmap.height, bitmap.bitsPerPixel);
            status = 0;
        } else {
            fprintf(stderr, "host: %s: result %d\n", argv[2], probe.result);
        }
        kernelFreeBitmap(&bitmap);
    } else {
        fprintf(stderr, "host: cannot open the filter chain in %s\n", argv[1]);
    }
    filterChainClose(chain);
    return status;
}
