// Band deflate over ISA-L's igzip (fast) and zlib (small).
#include "cli/codecs/png/band_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <mutex>

namespace {

// Output grows by this much whenever the compressor has filled what it was given.
constexpr size_t kOutputStep = size_t{64} << 10;

} // namespace

struct BandDeflater::State {
    PngLevel level;
    std::vector<uint8_t>* out = nullptr;
    size_t used = 0; // bytes of *out that hold compressed data
    bool last = false;
    isal_zstream igzip{};
    std::vector<uint8_t> igzipLevelBuffer;
    z_stream zlib{};
    bool zlibOpen = false;

    // Makes room for kOutputStep more bytes after the used ones.
    uint8_t* room(uint32_t* available) {
        if (out->size() < used + kOutputStep)
            out->resize(used + kOutputStep);
        *available = static_cast<uint32_t>(out->size() - used);
        return out->data() + used;
    }

    // One pass of the level's compressor over data with the given flush; false on an error.
    bool run(const uint8_t* data, size_t size, int flush) {
        return level == PngLevel::Fast ? runIgzip(data, size, flush) : runZlib(data, size, flush);
    }

    bool runIgzip(const uint8_t* data, size_t size, int flush) {
        // The finishing call has no input; it flushes (or ends the stream) until the output it
        // was given is not filled.
        igzip.next_in = const_cast<uint8_t*>(data);
        igzip.avail_in = static_cast<uint32_t>(size);
        igzip.flush = static_cast<uint16_t>(flush == Z_NO_FLUSH ? NO_FLUSH : SYNC_FLUSH);
        igzip.end_of_stream = flush == Z_FINISH ? 1 : 0;
        do {
            uint32_t available = 0;
            igzip.next_out = room(&available);
            igzip.avail_out = available;
            if (isal_deflate(&igzip) != COMP_OK)
                return false;
            used += available - igzip.avail_out;
        } while (igzip.avail_in > 0 || igzip.avail_out == 0 ||
                 (flush == Z_FINISH && igzip.internal_state.state != ZSTATE_END));
        return true;
    }

    bool runZlib(const uint8_t* data, size_t size, int flush) {
        zlib.next_in = const_cast<Bytef*>(data);
        zlib.avail_in = static_cast<uInt>(size);
        int result = Z_OK;
        do {
            uint32_t available = 0;
            zlib.next_out = room(&available);
            zlib.avail_out = available;
            result = deflate(&zlib, flush);
            if (result == Z_STREAM_ERROR)
                return false;
            used += available - zlib.avail_out;
        } while (zlib.avail_in > 0 || zlib.avail_out == 0);
        return flush != Z_FINISH || result == Z_STREAM_END;
    }
};

BandDeflater::BandDeflater(PngLevel level) : state_(new State) {
    state_->level = level;
}

void BandDeflater::prepare(PngLevel level) {
    static std::once_flag prepared;
    if (level != PngLevel::Fast)
        return;
    std::call_once(prepared, [] {
        // A band that is not last and one that is: every path of a real stream.
        const uint8_t sample[64] = {1, 2, 3};
        std::vector<uint8_t> out;
        BandDeflater deflater(PngLevel::Fast);
        for (bool last : {false, true})
            if (deflater.begin(last, &out) && deflater.add(sample, sizeof sample))
                deflater.end();
    });
}

BandDeflater::~BandDeflater() {
    if (state_->zlibOpen)
        deflateEnd(&state_->zlib);
}

bool BandDeflater::begin(bool last, std::vector<uint8_t>* out) {
    State& s = *state_;
    s.out = out;
    s.used = out->size();
    s.last = last;
    if (s.level == PngLevel::Fast) {
        isal_deflate_init(&s.igzip);
        s.igzipLevelBuffer.resize(ISAL_DEF_LVL1_DEFAULT);
        s.igzip.level = 1;
        s.igzip.level_buf = s.igzipLevelBuffer.data();
        s.igzip.level_buf_size = static_cast<uint32_t>(s.igzipLevelBuffer.size());
        s.igzip.gzip_flag = IGZIP_DEFLATE;
        return true;
    }
    if (s.zlibOpen)
        return deflateReset(&s.zlib) == Z_OK;
    // Raw deflate (negative window bits): the zlib header and trailer are the encoder's.
    s.zlibOpen = deflateInit2(&s.zlib, 9, Z_DEFLATED, -15, 9, Z_FILTERED) == Z_OK;
    return s.zlibOpen;
}

bool BandDeflater::add(const uint8_t* data, size_t size) {
    return state_->run(data, size, Z_NO_FLUSH);
}

bool BandDeflater::end() {
    State& s = *state_;
    const bool done = s.run(nullptr, 0, s.last ? Z_FINISH : Z_SYNC_FLUSH);
    s.out->resize(s.used);
    return done;
}

void zlibHeader(PngLevel level, uint8_t out[2]) {
    // CMF 0x78: deflate with a 32 KiB window. FLG: the level hint (0 fastest, 3 maximum) and
    // the check bits that make CMF * 256 + FLG a multiple of 31.
    out[0] = 0x78;
    out[1] = level == PngLevel::Fast ? 0x01 : 0xDA;
}

void zlibTrailer(uint32_t adler, uint8_t out[4]) {
    out[0] = static_cast<uint8_t>(adler >> 24);
    out[1] = static_cast<uint8_t>(adler >> 16);
    out[2] = static_cast<uint8_t>(adler >> 8);
    out[3] = static_cast<uint8_t>(adler);
}

uint32_t adler32Update(uint32_t adler, const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(adler32_z(adler, data, size));
}

uint32_t adler32Join(uint32_t first, uint32_t second, uint64_t secondSize) {
    return static_cast<uint32_t>(
        adler32_combine64(first, second, static_cast<z_off64_t>(secondSize)));
}
