// Where an image's data ends, found as cheaply as its encoding allows, so that the probe can
// check the rest of the page without decoding the picture:
//
// - binary samples read from the file itself: by their count, exactly;
// - a filter whose data a %%BeginData comment announces: at the announced end, where
//   %%EndData must stand (for a text filter, just after its end-of-data mark before it);
// - hexadecimal text read by plain read procedures: by the layout of its first lines, checked
//   by reading the last strings for real where the layout puts them;
// - a text filter's data: at its end-of-data mark, found without decoding;
// - anything else: by reading the data through and dropping it.
//
// An announcement or a layout may be wrong in a file made to mislead. That cannot change a
// picture: the load decodes the data, finds its real end and checks the rest of the page
// from there itself (page_image.cpp).
#include <algorithm>
#include <cstring>

#include "filters/common/kernel_buffer.h"
#include "filters/raster/sample_reader.h"

namespace {

// Bytes looked at for the layout of the first lines: lines up to half of it are recognised.
constexpr size_t kLayoutBytes = 8192;

bool isLineEnd(uint8_t c) {
    return c == '\n' || c == '\r';
}

// Lines of the same number of hex digits, each with the same line end.
struct HexLayout {
    int64_t start = 0;
    int64_t digits = 0;  // per line
    int64_t lineEnd = 0; // bytes of the line end
    // Position of digit number i (from 0).
    [[nodiscard]] int64_t at(int64_t i) const {
        return start + i / digits * (digits + lineEnd) + i % digits;
    }
};

// The layout of the text at start, from its first line and, when the data has a second one,
// that line too; false when it is not such text.
bool learnLayout(KernelFileStream& in, int64_t start, int64_t totalDigits, HexLayout* layout) {
    uint8_t head[kLayoutBytes];
    const size_t got = in.peekAt(start, head, sizeof head);
    size_t digits = 0;
    while (digits < got && hexValue(head[digits]) >= 0)
        ++digits;
    if (digits < 2 || digits >= got || !isLineEnd(head[digits]))
        return false;
    size_t lineEnd = 1;
    if (head[digits] == '\r' && digits + 1 < got && head[digits + 1] == '\n')
        lineEnd = 2;
    *layout = HexLayout{start, static_cast<int64_t>(digits), static_cast<int64_t>(lineEnd)};
    if (totalDigits < 2 * layout->digits)
        return true;
    // The second line: as many digits and the same line end.
    const size_t second = digits + lineEnd;
    if (second + digits + lineEnd > got)
        return false;
    for (size_t i = 0; i < digits; ++i)
        if (hexValue(head[second + i]) < 0)
            return false;
    return std::memcmp(head + digits, head + second + digits, lineEnd) == 0;
}

} // namespace

void SampleReader::skipData() {
    if (skipAnnounced() || skipHexLayout())
        return;
    skipByReading();
}

bool SampleReader::skipAnnounced() {
    const Machine::AnnouncedData& announced = machine_.announcedData();
    if (announced.length < 0 || sources_.size() != 1 || sources_[0].object.type != Type::File)
        return false;
    FileBody* f = sources_[0].object.file;
    FileBody* bottom = f->closed ? nullptr : bottomFilter(f);
    if (bottom == nullptr)
        return false; // the file itself: skipByReading counts exactly
    KernelFileStream& in = machine_.input();
    const int64_t here = in.position();
    // The announced length may be any 64-bit count: it is compared with what the file holds
    // after the start before it is added to the start.
    if (here < announced.start || announced.length > in.length() - announced.start)
        return false;
    const int64_t announcedEnd = announced.start + announced.length;
    if (here > announcedEnd)
        return false;
    // %%EndData at the start of the line after the data.
    static constexpr char kEndData[] = "%%EndData";
    uint8_t after[sizeof kEndData] = {}; // the line end and the comment
    if (in.peekAt(announcedEnd - 1, after, sizeof after) != sizeof after || !isLineEnd(after[0]) ||
        std::memcmp(after + 1, kEndData, sizeof kEndData - 1) != 0)
        return false;
    int64_t dataEnd = announcedEnd;
    if (bottom->endMark != nullptr) {
        // A text filter's mark ends its data, past the white space before %%EndData.
        uint8_t tail[64];
        const int64_t from = std::max(here, announcedEnd - static_cast<int64_t>(sizeof tail));
        const auto count = static_cast<size_t>(announcedEnd - from);
        if (in.peekAt(from, tail, count) != count)
            return false;
        size_t last = count;
        while (last > 0 && isPsWhite(tail[last - 1]))
            --last;
        const size_t markLength = std::strlen(bottom->endMark);
        if (last < markLength ||
            std::memcmp(tail + last - markLength, bottom->endMark, markLength) != 0)
            return false;
        dataEnd = from + static_cast<int64_t>(last);
    }
    in.seek(dataEnd);
    // The filters stand nowhere known now: nothing may read them again.
    for (FileBody* body = f; body != nullptr && !body->isCurrentFile; body = body->sourceFile.get())
        body->closed = true;
    return true;
}

bool SampleReader::skipHexLayout() {
    const int64_t need = bytesPerSource();
    int64_t totalDigits = 0;
    int64_t lastRound = 0;
    for (const Source& source : sources_) {
        if (!source.read || !source.read->hex)
            return false;
        const int64_t length = source.read->string.length;
        // Several sources: one call each per row, in turn, so that the last calls are the
        // last strings of the text.
        if (sources_.size() > 1 && length * plan_.sourceHeight != need)
            return false;
        totalDigits += 2 * length * source.calls;
        lastRound += 2 * length;
    }
    KernelFileStream& in = machine_.input();
    const int64_t here = in.position();
    HexLayout layout;
    if (!learnLayout(in, here, totalDigits, &layout))
        return false;
    const int64_t dataEnd = layout.at(totalDigits - 1) + 1;
    if (dataEnd > in.length())
        return false;
    // The last strings, read where the layout puts them, must end where it ends the data and
    // leave the strings as the calls would.
    in.seek(layout.at(totalDigits - lastRound));
    bool fits = true;
    for (const Source& source : sources_) {
        const Object filled = callDataRead(machine_, *source.read, false);
        fits = fits && filled.length == source.read->string.length;
    }
    uint8_t next = 0;
    fits = fits && in.position() == dataEnd &&
           (in.peekAt(dataEnd, &next, 1) == 0 || hexValue(next) < 0);
    if (!fits) {
        in.seek(here);
        return false;
    }
    for (Source& source : sources_) {
        const DataRead& read = *source.read;
        machine_.step(source.calls * (read.steps + read.string.length / 256));
        source.calls = 0;
        source.ended = true;
    }
    return true;
}

void SampleReader::skipByReading() {
    if (sources_.size() == 1 && sources_[0].object.type == Type::File) {
        FileBody* f = sources_[0].object.file;
        if (f->closed)
            return;
        if (f->isCurrentFile) {
            // Binary samples of the file itself: exactly their count.
            KernelFileStream& in = machine_.input();
            in.seek(in.position() + bytesPerSource());
            return;
        }
        if (FileBody* bottom = bottomFilter(f)) {
            bottom->stream->skipToEnd();
            return;
        }
    }
    KernelBuffer row;
    if (!row.allocate(plan_.sourceRowBytes + 1))
        throw RasterError{RC_NO_MEMORY};
    for (int32_t y = 0; y < plan_.sourceHeight; ++y)
        if (!nextRow(row.data()))
            throw RasterError{RC_READ_FAILED};
    finish();
}
