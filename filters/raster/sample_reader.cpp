// Reading an image's samples from its data sources.
#include "filters/raster/sample_reader.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "filters/raster/packed_samples.h"

namespace {

#if defined(__x86_64__) && defined(__SSE2__)
// Where each byte of 48 interleaved ones comes from: for each 16-byte part and component, the
// index in that component's 16 samples, or 0x80 (a zero byte) where another component stands.
struct TripleMasks {
    uint8_t index[3][3][16];
    constexpr TripleMasks() : index() {
        for (int j = 0; j < 48; ++j)
            for (int k = 0; k < 3; ++k)
                index[j / 16][k][j % 16] = j % 3 == k ? static_cast<uint8_t>(j / 3) : 0x80;
    }
};
constexpr TripleMasks kTriples;

// Sixteen pixels of three 8-bit components at a time; returns the pixels done.
__attribute__((target("ssse3"))) int32_t interleaveTriples(const uint8_t* r, const uint8_t* g,
                                                           const uint8_t* b, int32_t width,
                                                           uint8_t* row) {
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, row += 48) {
        const __m128i planes[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x))};
        for (int part = 0; part < 3; ++part) {
            __m128i bytes = _mm_setzero_si128();
            for (int k = 0; k < 3; ++k)
                bytes = _mm_or_si128(
                    bytes,
                    _mm_shuffle_epi8(planes[k], _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                                    kTriples.index[part][k]))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * part), bytes);
        }
    }
    return x;
}
#endif

// Interleaves one row of each component's samples into a row of pixels.
void interleave(const uint8_t* planes, size_t planeBytes, int32_t components, int32_t width,
                int32_t bits, uint8_t* row) {
    if (bits == 8 && components == 3) {
        const uint8_t* r = planes;
        const uint8_t* g = planes + planeBytes;
        const uint8_t* b = planes + 2 * planeBytes;
        int32_t x = 0;
#if defined(__x86_64__) && defined(__SSE2__)
        if (__builtin_cpu_supports("ssse3"))
            x = interleaveTriples(r, g, b, width, row);
#endif
        for (row += 3 * static_cast<size_t>(x); x < width; ++x, row += 3) {
            row[0] = r[x];
            row[1] = g[x];
            row[2] = b[x];
        }
        return;
    }
    if (bits == 8) {
        for (int32_t k = 0; k < components; ++k) {
            const uint8_t* plane = planes + static_cast<size_t>(k) * planeBytes;
            uint8_t* out = row + k;
            for (int32_t x = 0; x < width; ++x)
                out[static_cast<size_t>(x) * components] = plane[x];
        }
        return;
    }
    for (int32_t k = 0; k < components; ++k) {
        const uint8_t* plane = planes + static_cast<size_t>(k) * planeBytes;
        for (int32_t x = 0; x < width; ++x)
            putBits(row, int64_t{x} * components + k, bits, getBits(plane, x, bits));
    }
}

} // namespace

SampleReader::SampleReader(Machine& machine, const ImageCall& call, const ImagePlan& plan)
    : machine_(machine), plan_(plan) {
    for (const Object& o : call.sources)
        sources_.push_back(Source{o, std::nullopt, nullptr, 0, Object(), 0, false});
    if (sources_.size() > 1)
        planes_.resize(static_cast<size_t>((int64_t{plan.sourceWidth} * plan.bitsPerComponent + 7) /
                                           8 * plan.components));
    // A filter that an earlier image read stands where that image left it, which is not known
    // for sure (the filter may have read ahead); nor is a filter whose chain two sources share.
    for (Source& source : sources_) {
        if (source.object.type != Type::File)
            continue;
        for (FileBody* f = source.object.file; f != nullptr && !f->isCurrentFile;
             f = f->sourceFile.get()) {
            if (f->readByImage)
                refuse();
            f->readByImage = true;
        }
    }
    // Procedures are made as plain reads only when all of them are: one that runs other
    // code between the reads could change what the others' names mean.
    bool allReads = true;
    for (Source& source : sources_) {
        if (!source.object.isProcedure())
            continue;
        source.read = recogniseDataRead(machine_, source.object);
        allReads = allReads && source.read.has_value();
    }
    const int64_t need = bytesPerSource();
    for (Source& source : sources_) {
        if (!allReads)
            source.read.reset();
        if (source.read)
            source.calls = (need + source.read->string.length - 1) / source.read->string.length;
    }
    // A procedure of colour packets, the image's only source.
    if (sources_.size() == 1 && !sources_[0].read)
        sources_[0].packets = PacketSource::recognise(machine_, sources_[0].object, need);
}

int64_t SampleReader::bytesPerSource() const {
    const int64_t rowBytes = sources_.size() == 1
                                 ? plan_.sourceRowBytes
                                 : (int64_t{plan_.sourceWidth} * plan_.bitsPerComponent + 7) / 8;
    return rowBytes * plan_.sourceHeight;
}

size_t SampleReader::pull(Source& source, uint8_t* out, size_t count) {
    const Object& o = source.object;
    if (o.type == Type::File)
        return o.file->closed ? 0 : o.file->stream->read(out, count);
    size_t done = 0;
    while (done < count && !source.ended) {
        if (source.used >= source.chunk.length) {
            if (o.type == Type::String) {
                // A string is the whole data, once.
                if (source.chunk.type == Type::String) {
                    source.ended = true;
                    break;
                }
                source.chunk = o;
            } else if (source.read) {
                const uint32_t length = source.read->string.length;
                if (source.calls > 1 && count - done >= length) {
                    // A string taken whole and filled again by the next call: read into the
                    // row itself.
                    --source.calls;
                    const size_t got = callDataReadInto(machine_, *source.read, out + done);
                    done += got;
                    if (got == 0)
                        source.ended = true;
                    continue;
                }
                --source.calls;
                source.chunk = callDataRead(machine_, *source.read);
                if (source.chunk.length == 0) {
                    source.ended = true;
                    break;
                }
            } else if (source.packets && !source.packets->handedOff()) {
                const size_t got =
                    source.packets->fill(out + done, count - done, &source.chunk, &source.used);
                // Neither bytes nor a hand-over would go round here for ever: not sure, refused.
                if (got == 0 && !source.packets->handedOff() && source.used >= source.chunk.length)
                    refuse();
                done += got;
                continue;
            } else {
                source.chunk = machine_.callForString(o);
                if (source.chunk.length == 0) {
                    source.ended = true; // an empty string ends the data
                    break;
                }
            }
            source.used = 0;
        }
        const size_t take = std::min<size_t>(count - done, source.chunk.length - source.used);
        std::memcpy(out + done, source.chunk.stringData() + source.used, take);
        source.used += static_cast<uint32_t>(take);
        done += take;
    }
    return done;
}

bool SampleReader::nextRow(uint8_t* row) {
    const auto rowBytes = static_cast<size_t>(plan_.sourceRowBytes);
    if (sources_.size() == 1)
        return pull(sources_[0], row, rowBytes) == rowBytes;
    // One component per source: read a row of each, then interleave the samples.
    const auto planeBytes =
        static_cast<size_t>((int64_t{plan_.sourceWidth} * plan_.bitsPerComponent + 7) / 8);
    for (size_t k = 0; k < sources_.size(); ++k)
        if (pull(sources_[k], planes_.data() + k * planeBytes, planeBytes) != planeBytes)
            return false;
    interleave(planes_.data(), planeBytes, plan_.components, plan_.sourceWidth,
               plan_.bitsPerComponent, row);
    return true;
}

void SampleReader::finish() {
    // A filter that reads the file itself: the program goes on after its end-of-data.
    for (Source& source : sources_)
        if (source.object.type == Type::File)
            if (FileBody* f = bottomFilter(source.object.file); f != nullptr && !f->closed)
                f->stream->skipToEnd();
}
