// Reading samples and delivering rows.
#include "filters/raster/image_rows.h"

#include <algorithm>
#include <cstring>

#include "filters/common/kernel_buffer.h"
#include "filters/raster/packed_samples.h"

namespace {

// Rounds up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2. Widening before the product
// keeps a wide row from overflowing 32 bits.
int64_t deliveredRowBytes(int32_t width, int32_t bitsPerPixel) {
    return (int64_t{width} * bitsPerPixel + 7) / 8;
}

// A source row to a row of the delivered depth, in source order.
void convertRow(const ImagePlan& plan, const uint8_t* in, uint8_t* out) {
    const int32_t w = plan.sourceWidth;
    const int32_t n = plan.components;
    switch (plan.conversion) {
    case SampleConversion::Copy: {
        const auto bytes = static_cast<size_t>(deliveredRowBytes(w, plan.bitsPerPixel));
        std::memcpy(out, in, bytes);
        // Grey and indexed rows skip this, since an inverted grey scale is already in the palette.
        // Copied colour has 8-bit components, so steps of n bytes stay on component k.
        if (n > 1) {
            for (int32_t k = 0; k < n; ++k) {
                if (!plan.invert[k])
                    continue;
                for (int64_t i = k; i < int64_t{w} * n; i += n)
                    out[i] = static_cast<uint8_t>(255 - out[i]);
            }
        }
        return;
    }
    case SampleConversion::Unpack2:
        for (int32_t x = 0; x < w; ++x)
            out[x] = static_cast<uint8_t>(getBits(in, x, 2));
        return;
    case SampleConversion::Expand: {
        const int32_t bits = plan.bitsPerComponent;
        const uint32_t top = (1u << bits) - 1;
        for (int64_t i = 0; i < int64_t{w} * n; ++i) {
            // Exact, as 255 is a multiple of 1, 3 and 15: a 2-bit sample of 2 gives 2 * 255 / 3 =
            // 170, or 85 once inverted.
            uint32_t v = getBits(in, i, bits) * 255 / top;
            if (plan.invert[i % n])
                v = 255 - v;
            out[i] = static_cast<uint8_t>(v);
        }
        return;
    }
    }
}

// Copies delivered pixel (x, y) from the source-ordered rows in image.
void copyPixel(const ImagePlan& plan, const uint8_t* image, int64_t stride, int32_t x, int32_t y,
               uint8_t* out) {
    // Works backwards from the delivered pixel. The swap must come first, because the mirrors
    // count from the source's own width and height: when transposed with mirrorV and 4 source
    // rows, delivered x = 0 reads source row 3.
    int32_t u = plan.transposed ? y : x;
    int32_t v = plan.transposed ? x : y;
    if (plan.mirrorU)
        u = plan.sourceWidth - 1 - u;
    if (plan.mirrorV)
        v = plan.sourceHeight - 1 - v;
    const uint8_t* row = image + v * stride;
    const int32_t bpp = plan.bitsPerPixel;
    if (bpp >= 8) {
        const int32_t bytes = bpp / 8;
        std::memcpy(out + int64_t{x} * bytes, row + int64_t{u} * bytes, static_cast<size_t>(bytes));
    } else {
        putBits(out, x, bpp, getBits(row, u, bpp));
    }
}

// The source rows a delivered row needs: [first, last].
void sourceRowsOf(const ImagePlan& plan, int32_t y, int32_t* first, int32_t* last) {
    // A delivered row is then a source column, which crosses every source row.
    if (plan.transposed) {
        *first = 0;
        *last = plan.sourceHeight - 1;
        return;
    }
    *first = *last = plan.mirrorV ? plan.sourceHeight - 1 - y : y;
}

} // namespace

int32_t deliverImage(SampleReader& reader, const ImagePlan& plan, RowSink* sink) {
    KernelBuffer sourceRow;
    KernelBuffer delivered;
    const int64_t stride = deliveredRowBytes(plan.sourceWidth, plan.bitsPerPixel);
    const int64_t outBytes = deliveredRowBytes(plan.width, plan.bitsPerPixel);
    if (!sourceRow.allocate(plan.sourceRowBytes + 1) || !delivered.allocate(outBytes + 1))
        return RC_NO_MEMORY;
    if (!plan.reorders()) {
        // Rows go out as they come; samples kept as they are go out from the source row.
        const bool asRead = plan.conversion == SampleConversion::Copy && !plan.invertsAny();
        for (int32_t y = 0; y < plan.sourceHeight; ++y) {
            if (!reader.nextRow(sourceRow.data()))
                return RC_READ_FAILED;
            if (!asRead)
                convertRow(plan, sourceRow.data(), delivered.data());
            // The sink gets a pointer into a buffer that the next pass overwrites, so it must
            // finish with the row before it returns.
            const int32_t result = sink->row(asRead ? sourceRow.data() : delivered.data(), y);
            if (result != RC_OK)
                return result;
        }
        return RC_OK;
    }
    // Turned or mirrored: the whole image first, then the rows in page order.
    KernelBuffer image;
    if (!image.allocate(stride * plan.sourceHeight))
        return RC_NO_MEMORY;
    // Counts complete source rows. Data that ends early only stops the loop, so that the rows
    // already held can still go out below.
    int32_t decoded = 0;
    while (decoded < plan.sourceHeight && reader.nextRow(sourceRow.data())) {
        convertRow(plan, sourceRow.data(), image.data() + decoded * stride);
        ++decoded;
    }
    for (int32_t y = 0; y < plan.height; ++y) {
        int32_t first = 0, last = 0;
        sourceRowsOf(plan, y, &first, &last);
        // With 10 source rows and 6 decoded, mirrorV leaves out delivered rows 0 to 3 (source 9 to
        // 6) and starts at row 4 (source 5). A transposed image needs all its rows, so one missing
        // row leaves out everything.
        if (last >= decoded || first >= decoded)
            continue; // not decoded in full: left out
        // Below 8 bits putBits changes only its own pixel's bits, so without this the padding
        // after the last pixel would hold stale data.
        std::memset(delivered.data(), 0, static_cast<size_t>(outBytes));
        for (int32_t x = 0; x < plan.width; ++x)
            copyPixel(plan, image.data(), stride, x, y, delivered.data());
        const int32_t result = sink->row(delivered.data(), y);
        if (result != RC_OK)
            return result;
    }
    return decoded == plan.sourceHeight ? RC_OK : RC_READ_FAILED;
}
