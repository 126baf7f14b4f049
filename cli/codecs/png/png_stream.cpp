// The row-by-row PNG encoder: bands of rows go round a ring of slots; each filled band is
// filtered and deflated (by a worker thread, or on the calling thread for small pictures) and
// written, strictly in order, as one IDAT chunk.
#include "cli/codecs/png/png_stream.h"

#include "host/quiet_thread.h"

#include <png.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "cli/codecs/png/png_filter.h"
#include "cli/codecs/png_messages.h"

namespace {

// Filtered rows are handed to the compressor in pieces of about this size, which stay in the
// cache between the filter and the compressor.
constexpr size_t kPieceBytes = size_t{64} << 10;
// Every n-th row of a band is tried with both fixed filters to pick the band's filter. Odd and
// prime: a page scaled from points to pixels repeats rows with a short even period (4 at 96 dpi),
// and a step that shares it would sample only the repeated rows.
constexpr size_t kFilterSampleStep = 7;

enum class Stage { Filling, Queued, Done };

struct Band {
    std::vector<uint8_t> prior; // the raw row above the band's first; zeros at the top
    std::vector<uint8_t> rows;
    size_t count = 0;
    bool last = false;
    Stage stage = Stage::Filling;
    bool compressed = false; // the worker's result, once Done
    std::vector<uint8_t> data;
    uint32_t adler = 1;
    uint64_t filteredBytes = 0;
};

// How rows are filtered: fixed None for palette and sub-byte pictures (their bytes are not
// samples that neighbours predict), otherwise by the level.
struct FilterPlan {
    size_t rowBytes = 0;
    size_t pixelBytes = 1;
    bool filterNone = false;
    bool adaptive = false;
};

// A compressor and its buffers, one per thread that compresses bands.
struct BandWorker {
    explicit BandWorker(PngLevel level) : deflater(level) {}
    BandDeflater deflater;
    std::vector<uint8_t> piece;
    std::vector<uint8_t> scratch;
};

bool compressBand(Band& band, const FilterPlan& plan, BandWorker& worker) {
    const size_t filteredRow = plan.rowBytes + 1;
    const size_t pieceRows = std::max<size_t>(1, kPieceBytes / filteredRow);
    worker.piece.resize(pieceRows * filteredRow);
    worker.scratch.resize(2 * filteredRow);
    band.data.clear();
    band.adler = 1;
    band.filteredBytes = 0;
    if (!worker.deflater.begin(band.last, &band.data))
        return false;
    PngFilter fixed = PngFilter::None;
    if (!plan.filterNone && !plan.adaptive)
        fixed = chooseBandFilter(band.rows.data(), band.prior.data(), band.count, plan.rowBytes,
                                 plan.pixelBytes, kFilterSampleStep, worker.scratch.data());
    for (size_t first = 0; first < band.count; first += pieceRows) {
        const size_t rows = std::min(pieceRows, band.count - first);
        for (size_t i = 0; i < rows; ++i) {
            const size_t y = first + i;
            const uint8_t* raw = band.rows.data() + y * plan.rowBytes;
            const uint8_t* above = y == 0 ? band.prior.data() : raw - plan.rowBytes;
            uint8_t* out = worker.piece.data() + i * filteredRow;
            if (plan.adaptive)
                filterRowAdaptive(raw, above, plan.rowBytes, plan.pixelBytes, out,
                                  worker.scratch.data());
            else
                filterRow(fixed, raw, above, plan.rowBytes, plan.pixelBytes, out);
        }
        const size_t bytes = rows * filteredRow;
        band.adler = adler32Update(band.adler, worker.piece.data(), bytes);
        band.filteredBytes += bytes;
        if (!worker.deflater.add(worker.piece.data(), bytes))
            return false;
    }
    return worker.deflater.end();
}

// Processors this process may run on.
unsigned usableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

struct PngStream::State {
    // libpng's part; nothing with a destructor is touched between its jump points and its calls.
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {};
    png_color palette[256] = {};

    PngLevel level = PngLevel::Fast;
    FilterPlan plan;
    int32_t height = 0;
    int32_t rowsPut = 0;
    size_t bandRows = 1;
    std::vector<Band> slots;
    size_t filling = 0;
    std::deque<size_t> pending; // slots handed on and not yet written, oldest first
    uint32_t adler = 1;
    bool headerWritten = false;
    bool failed = false;

    std::unique_ptr<BandWorker> callerWorker; // compresses on the calling thread
    std::mutex mutex;
    std::condition_variable workReady;
    std::condition_variable bandDone;
    std::deque<Band*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;

    ~State() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            queue.clear();
        }
        workReady.notify_all();
        for (std::thread& t : workers)
            t.join();
        png_destroy_write_struct(&png, &info);
    }

    void work() {
        BandWorker worker(level);
        for (;;) {
            Band* band = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                workReady.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping)
                    return;
                band = queue.front();
                queue.pop_front();
            }
            bool compressed = false;
            try {
                compressed = compressBand(*band, plan, worker);
            } catch (const std::bad_alloc&) {
                compressed = false;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                band->compressed = compressed;
                band->stage = Stage::Done;
            }
            bandDone.notify_all();
        }
    }

    void startWorkers(unsigned count) {
        if (count > 0)
            BandDeflater::prepare(level);
        // Room first: a thread made and then not stored would end the process.
        workers.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            try {
                workers.push_back(obrilk::quietThread([this] { work(); }));
            } catch (const std::system_error&) {
                break; // as many as the system gives; none means the calling thread does it all
            }
        }
    }

    // The bytes of one IDAT chunk from up to three pieces; false after a libpng error.
    bool writeIdat(const uint8_t* a, size_t na, const uint8_t* b, size_t nb, const uint8_t* c,
                   size_t nc) {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_write_chunk_start(png, reinterpret_cast<png_const_bytep>("IDAT"),
                              static_cast<png_uint_32>(na + nb + nc));
        png_write_chunk_data(png, a, na);
        png_write_chunk_data(png, b, nb);
        png_write_chunk_data(png, c, nc);
        png_write_chunk_end(png);
        return true;
    }

    bool writeEnd() {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
        return true;
    }

    bool writeHeader(std::FILE* stream, const PngLayout& layout) {
        if (setjmp(png_jmpbuf(png)))
            return false;
        png_init_io(png, stream);
        png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                     static_cast<png_uint_32>(layout.height), layout.bitDepth, layout.colorType,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_PLTE(png, info, palette, layout.paletteCount);
        if (layout.xPixelsPerMetre != 0 && layout.yPixelsPerMetre != 0)
            png_set_pHYs(png, info, layout.xPixelsPerMetre, layout.yPixelsPerMetre,
                         PNG_RESOLUTION_METER);
        png_write_info(png, info);
        return true;
    }

    // Writes the band as the next IDAT chunk: the zlib header before the first band, the
    // Adler-32 of the whole stream after the last.
    bool writeBand(Band& band, std::string* error) {
        if (!band.compressed) {
            *error = "PNG: the image data could not be compressed (out of memory?)";
            return false;
        }
        uint8_t header[2];
        zlibHeader(level, header);
        adler = adler32Join(adler, band.adler, band.filteredBytes);
        uint8_t trailer[4];
        zlibTrailer(adler, trailer);
        const bool written = writeIdat(header, headerWritten ? 0 : 2, band.data.data(),
                                       band.data.size(), trailer, band.last ? 4 : 0);
        headerWritten = true;
        band.data.clear();
        if (!written)
            *error = std::string("PNG: ") + message;
        return written;
    }

    // Writes the oldest band handed on, waiting for its worker when wait is set; false when
    // there was nothing to write or writing failed (failed tells which).
    bool writeOldest(bool wait, std::string* error) {
        if (pending.empty())
            return false;
        Band& band = slots[pending.front()];
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!wait && band.stage != Stage::Done)
                return false;
            bandDone.wait(lock, [&] { return band.stage == Stage::Done; });
        }
        pending.pop_front();
        band.stage = Stage::Filling;
        if (!writeBand(band, error)) {
            failed = true;
            return false;
        }
        return true;
    }

    bool handOn(std::string* error) {
        Band& band = slots[filling];
        band.last = rowsPut == height;
        if (workers.empty()) {
            band.compressed = compressBand(band, plan, *callerWorker);
            if (!writeBand(band, error)) {
                failed = true;
                return false;
            }
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex);
                band.stage = Stage::Queued;
                queue.push_back(&band);
            }
            workReady.notify_one();
            pending.push_back(filling);
            while (writeOldest(false, error)) {
            }
            if (failed)
                return false;
        }
        if (band.last)
            return true;
        // The next slot: free it (writing its band) and give it the row above its first.
        const size_t next = (filling + 1) % slots.size();
        while (std::find(pending.begin(), pending.end(), next) != pending.end())
            if (!writeOldest(true, error))
                return false;
        std::memcpy(slots[next].prior.data(), band.rows.data() + (band.count - 1) * plan.rowBytes,
                    plan.rowBytes);
        filling = next;
        slots[next].count = 0;
        return true;
    }
};

PngStream::PngStream() : state_(new State) {}

PngStream::~PngStream() = default;

bool PngStream::begin(std::FILE* stream, const PngLayout& layout, PngLevel level,
                      std::string* error, const PngStreamTuning& tuning) {
    State& s = *state_;
    if (layout.width <= 0 || layout.height <= 0) {
        *error = "a PNG cannot hold an image of width or height 0";
        return false;
    }
    int channels = 1;
    if (layout.colorType == PNG_COLOR_TYPE_RGB)
        channels = 3;
    else if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
        channels = 4;
    else if (layout.colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        channels = 2;
    const size_t bitsPerRow = static_cast<size_t>(layout.width) * channels * layout.bitDepth;
    s.level = level;
    s.height = layout.height;
    s.plan.rowBytes = (bitsPerRow + 7) / 8;
    s.plan.pixelBytes = std::max<size_t>(1, static_cast<size_t>(channels * layout.bitDepth / 8));
    s.plan.filterNone = layout.colorType == PNG_COLOR_TYPE_PALETTE || layout.bitDepth < 8;
    s.plan.adaptive = !s.plan.filterNone && level == PngLevel::Small;
    for (int i = 0; i < std::min(layout.paletteCount, 256); ++i)
        s.palette[i] = png_color{layout.palette[i][0], layout.palette[i][1], layout.palette[i][2]};

    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, pngError<State>, pngWarning);
    s.info = s.png != nullptr ? png_create_info_struct(s.png) : nullptr;
    if (s.png == nullptr || s.info == nullptr) {
        *error = "out of memory";
        return false;
    }
    if (!s.writeHeader(stream, layout)) {
        *error = std::string("PNG: ") + s.message;
        return false;
    }

    const auto height = static_cast<size_t>(layout.height);
    s.bandRows = std::min(height, std::max<size_t>(1, tuning.bandBytes / s.plan.rowBytes));
    const size_t bands = (height + s.bandRows - 1) / s.bandRows;
    unsigned threads = 0;
    if (bands > 1 && s.plan.rowBytes * height >= tuning.parallelBytes) {
        const unsigned processors = usableProcessors();
        const unsigned limit =
            tuning.maxThreads != 0 ? std::min(tuning.maxThreads, processors) : processors;
        threads = static_cast<unsigned>(std::min<size_t>(limit, bands));
        if (threads < 2)
            threads = 0;
    }
    // Two slots beyond the workers': one being filled while every worker is busy, and one
    // done and waiting to be written.
    s.slots.resize(threads == 0 ? 1 : std::min<size_t>(bands, threads + 2));
    for (Band& band : s.slots) {
        band.prior.assign(s.plan.rowBytes, 0);
        band.rows.resize(s.bandRows * s.plan.rowBytes);
    }
    s.startWorkers(threads);
    if (s.workers.empty())
        s.callerWorker = std::make_unique<BandWorker>(level);
    return true;
}

uint8_t* PngStream::row() {
    Band& band = state_->slots[state_->filling];
    return band.rows.data() + band.count * state_->plan.rowBytes;
}

size_t PngStream::rowBytes() const {
    return state_->plan.rowBytes;
}

unsigned PngStream::threads() const {
    return static_cast<unsigned>(state_->workers.size());
}

bool PngStream::putRow(std::string* error) {
    State& s = *state_;
    if (s.failed) {
        *error = "PNG: writing had already failed";
        return false;
    }
    if (s.rowsPut >= s.height) {
        *error = "PNG: more rows than the image has";
        return false;
    }
    Band& band = s.slots[s.filling];
    ++band.count;
    ++s.rowsPut;
    if (band.count < s.bandRows && s.rowsPut < s.height)
        return true;
    return s.handOn(error);
}

bool PngStream::finish(std::string* error) {
    State& s = *state_;
    if (s.failed) {
        *error = "PNG: writing had already failed";
        return false;
    }
    if (s.rowsPut != s.height) {
        *error = "PNG: the image has " + std::to_string(s.height) + " rows, " +
                 std::to_string(s.rowsPut) + " were given";
        return false;
    }
    while (!s.pending.empty())
        if (!s.writeOldest(true, error))
            return false;
    if (!s.writeEnd()) {
        *error = std::string("PNG: ") + s.message;
        return false;
    }
    return true;
}
