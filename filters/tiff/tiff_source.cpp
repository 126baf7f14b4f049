// libtiff over the kernel's file operations.
#include "filters/tiff/tiff_source.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "filters/common/kernel_io.h"

namespace {

// No single allocation of libtiff's above this: a hostile header must not take all memory.
constexpr tmsize_t kMaxLibtiffAllocation = tmsize_t{256} << 20;

TiffSource* sourceOf(thandle_t handle) {
    return static_cast<TiffSource*>(handle);
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    TiffSource* source = sourceOf(handle);
    const int64_t left = std::max<int64_t>(0, source->length - source->position);
    int64_t wanted = std::min<int64_t>(size, left);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (wanted > 0) {
        const auto chunk = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
        const int32_t got = kernelRead(source->handle, out + done, chunk);
        if (got < 0)
            return done > 0 ? static_cast<tmsize_t>(done) : -1;
        done += got;
        source->position += got;
        wanted -= got;
        if (got < chunk)
            break;
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffSource* source = sourceOf(handle);
    // libtiff passes relative offsets as unsigned values; read them back as signed.
    const auto signedOffset = static_cast<int64_t>(offset);
    int64_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = static_cast<int64_t>(std::min<toff_t>(offset, INT64_MAX));
        break;
    case SEEK_CUR:
        target = source->position + signedOffset;
        break;
    case SEEK_END:
        target = source->length + signedOffset;
        break;
    default:
        return static_cast<toff_t>(-1);
    }
    if (target < 0 || target > INT32_MAX)
        return static_cast<toff_t>(-1);
    const int32_t position =
        kernelSeek(source->handle, static_cast<int32_t>(target), KERNEL_SEEK_SET);
    if (position < 0)
        return static_cast<toff_t>(-1);
    source->position = position;
    return static_cast<toff_t>(position);
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<toff_t>(sourceOf(handle)->length);
}

// The handle belongs to whoever opened it (the kernel's caller, or fltLoad): not closed here.
int closeProc(thandle_t) {
    return 0;
}

int mapProc(thandle_t handle, void** base, toff_t* size) {
    TiffSource* source = sourceOf(handle);
    if (source->copy.data() == nullptr)
        return 0;
    *base = source->copy.data();
    *size = static_cast<toff_t>(source->copy.size());
    return 1;
}

void unmapProc(thandle_t, void*, toff_t) {}

int silentHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // handled: libtiff calls no other handler
}

struct OptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// "m" in the mode: no memory mapping, the kernel's reads are the only access.
TiffPointer openWithMode(TiffSource* source, const char* mode) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxLibtiffAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silentHandler, nullptr);
    if (seekProc(source, 0, SEEK_SET) != 0)
        return nullptr;
    return TiffPointer(TIFFClientOpenExt("kernel file", mode, source, readProc, writeProc, seekProc,
                                         closeProc, sizeProc, mapProc, unmapProc, options.get()));
}

bool byteReadable(TiffSource* source, int64_t at) {
    uint8_t byte = 0;
    return seekProc(source, static_cast<toff_t>(at), SEEK_SET) == static_cast<toff_t>(at) &&
           readProc(source, &byte, 1) == 1;
}

// The bytes from the start that reads deliver, at most the length. Inside a section window the
// length is the one the EPS header claims, which may run past the real file's end; a halving
// search on single bytes finds where the file ends in a few reads, whatever the claim.
int64_t readableLength(TiffSource* source) {
    if (source->length == 0 || byteReadable(source, source->length - 1))
        return source->length;
    int64_t there = 0;                   // bytes known to be there
    int64_t atMost = source->length - 1; // bytes that may be there
    while (there < atMost) {
        const int64_t middle = there + (atMost - there + 1) / 2;
        if (byteReadable(source, middle - 1))
            there = middle;
        else
            atMost = middle - 1;
    }
    return there;
}

// The copy holds the bytes that are there, so a claimed length costs no memory of its own.
bool readWholeFile(TiffSource* source) {
    const int64_t length = readableLength(source);
    if (!source->copy.allocate(length) || seekProc(source, 0, SEEK_SET) != 0)
        return false;
    return readProc(source, source->copy.data(), length) == length;
}

} // namespace

bool attachTiffSource(TiffSource* source, KernelHandle handle) {
    source->handle = handle;
    source->position = 0;
    source->length = kernelFileLength(handle);
    return source->length >= 0;
}

bool hasTiffSignature(TiffSource* source) {
    uint8_t head[4];
    if (seekProc(source, 0, SEEK_SET) != 0 ||
        readProc(source, head, sizeof head) != static_cast<tmsize_t>(sizeof head))
        return false;
    static constexpr uint8_t kSignatures[4][4] = {
        {'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}};
    for (const auto& signature : kSignatures) {
        if (std::memcmp(head, signature, sizeof head) == 0)
            return true;
    }
    return false;
}

TiffPointer openTiff(TiffSource* source) {
    TiffPointer tiff = openWithMode(source, "rm");
    uint16_t compression = COMPRESSION_NONE;
    if (tiff == nullptr || TIFFIsTiled(tiff.get()) == 0 ||
        TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression) != 1 ||
        compression != COMPRESSION_NONE)
        return tiff;
    // libtiff 4.5.0 refuses uncompressed tiles read through client procedures ("Invalid tile
    // byte count": it compares the size of its read buffer with the tile's), but reads them
    // from a mapped file. Such a file is read into memory and handed over as a mapping.
    tiff.reset();
    if (!readWholeFile(source))
        return nullptr;
    return openWithMode(source, "r");
}
