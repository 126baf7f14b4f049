// Reads the header comments of an EPS file's PostScript text line by line, the trailer for
// values given as "(atend)", and a DOS EPS file's section table.
#include "cli/dsc_facts.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/utf16.h"

namespace {

constexpr size_t kLineChars = 1024; // longer lines are cut: DSC lines have at most 255
constexpr int kHeaderLines = 10000; // a header without an end stops here
constexpr int64_t kTrailerBytes = int64_t{64} << 10; // where the trailer is looked for

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

// The lines of a byte range of a stream, ended by CR, LF or CR LF, each cut at kLineChars.
class LineReader {
  public:
    LineReader(std::FILE* stream, int64_t start, int64_t end)
        : stream_(stream), position_(start), end_(end) {
        if (fseeko(stream_, static_cast<off_t>(start), SEEK_SET) != 0)
            position_ = end_;
    }

    bool next(std::string* line) {
        if (position_ >= end_)
            return false;
        line->clear();
        while (position_ < end_) {
            const int c = std::getc(stream_);
            if (c == EOF) {
                position_ = end_;
                break;
            }
            ++position_;
            if (c == '\n')
                break;
            if (c == '\r') {
                if (position_ < end_) {
                    const int after = std::getc(stream_);
                    if (after == '\n')
                        ++position_;
                    else if (after != EOF)
                        std::ungetc(after, stream_);
                }
                break;
            }
            if (line->size() < kLineChars)
                line->push_back(static_cast<char>(c));
        }
        return true;
    }

  private:
    std::FILE* stream_;
    int64_t position_;
    int64_t end_;
};

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

struct Comment {
    const char* name;
    DscValue DscFacts::*value;
};

constexpr Comment kComments[] = {
    {"%%BoundingBox:", &DscFacts::boundingBox},
    {"%%HiResBoundingBox:", &DscFacts::hiResBoundingBox},
    {"%%Creator:", &DscFacts::creator},
    {"%%Title:", &DscFacts::title},
    {"%%CreationDate:", &DscFacts::creationDate},
    {"%%LanguageLevel:", &DscFacts::languageLevel},
    {"%%Pages:", &DscFacts::pages},
};

// Takes a comment line into facts: in the header the first of each comment counts; in the
// trailer (header: the header's facts) the last of each that the header gave as "(atend)".
// "%%+" lines continue the comment before them. Returns the value that a following "%%+"
// continues, if any.
DscValue* takeComment(const std::string& line, DscFacts* facts, DscValue* continued,
                      const DscFacts* header) {
    if (startsWith(line, "%%+")) {
        if (continued != nullptr)
            continued->text.append(" ").append(trimmed(line.substr(3)));
        return continued;
    }
    for (const Comment& comment : kComments) {
        if (!startsWith(line, comment.name))
            continue;
        DscValue& value = facts->*comment.value;
        const bool open =
            header != nullptr ? (header->*comment.value).text == "(atend)" : !value.present;
        if (!open)
            return nullptr;
        value.present = true;
        value.text = trimmed(line.substr(std::strlen(comment.name)));
        return &value;
    }
    return nullptr;
}

// "%!PS-Adobe-3.0 EPSF-3.0": the versions after "PS-Adobe-" and "EPSF-".
void takeFirstLine(const std::string& line, DscFacts* facts) {
    facts->firstLine = line;
    const auto versionAfter = [&line](const char* marker, size_t from) -> std::string {
        const size_t at = line.find(marker, from);
        if (at == std::string::npos)
            return "";
        const size_t start = at + std::strlen(marker);
        return line.substr(start, line.find_first_of(" \t", start) - start);
    };
    facts->psVersion = versionAfter("PS-Adobe-", 2);
    facts->epsfVersion = versionAfter("EPSF-", 2);
}

bool takePreview(const std::string& line, DscFacts* facts) {
    if (!startsWith(line, "%%BeginPreview:"))
        return false;
    long long numbers[4] = {};
    const char* p = line.c_str() + std::strlen("%%BeginPreview:");
    for (long long& number : numbers) {
        char* end = nullptr;
        number = std::strtoll(p, &end, 10);
        if (end == p)
            return true; // a preview whose numbers cannot be read: its size stays unknown
        p = end;
    }
    facts->epsiPreview = true;
    facts->epsiWidth = numbers[0];
    facts->epsiHeight = numbers[1];
    facts->epsiDepth = numbers[2];
    facts->epsiLines = numbers[3];
    return true;
}

bool anyAtEnd(const DscFacts& facts) {
    for (const Comment& comment : kComments) {
        if ((facts.*comment.value).text == "(atend)")
            return true;
    }
    return false;
}

// Values given as "(atend)" from the comments after the last %%Trailer near the text's end.
void readTrailer(std::FILE* stream, int64_t start, int64_t end, DscFacts* facts) {
    const int64_t from = std::max(start, end - kTrailerBytes);
    LineReader lines(stream, from, end);
    std::string line;
    // Each %%Trailer starts over: the last one is the document's.
    DscFacts found = *facts;
    DscValue* continued = nullptr;
    bool inTrailer = false;
    while (lines.next(&line)) {
        if (startsWith(line, "%%Trailer")) {
            found = *facts;
            inTrailer = true;
            continued = nullptr;
        } else if (inTrailer) {
            continued = takeComment(line, &found, continued, facts);
        }
    }
    if (inTrailer)
        *facts = found;
}

void readText(std::FILE* stream, int64_t start, int64_t end, DscFacts* facts) {
    LineReader lines(stream, start, end);
    std::string line;
    if (!lines.next(&line) || !startsWith(line, "%!"))
        return;
    facts->postScript = true;
    takeFirstLine(line, facts);
    // The header: comment lines up to %%EndComments or the first line that is no comment.
    DscValue* continued = nullptr;
    bool ended = false;
    for (int count = 0; count < kHeaderLines && lines.next(&line); ++count) {
        if (startsWith(line, "%%EndComments") || line.empty() || line[0] != '%') {
            ended = startsWith(line, "%%EndComments");
            break;
        }
        if (takePreview(line, facts))
            break;
        continued = takeComment(line, facts, continued, nullptr);
    }
    // An EPSI preview comes right after the header's end.
    if (ended) {
        while (lines.next(&line) && trimmed(line).empty()) {
        }
        (void)takePreview(line, facts);
    }
    if (anyAtEnd(*facts))
        readTrailer(stream, start, end, facts);
}

// The DOS EPS header through the kernel's reader of it, which the chain uses too.
bool readSections(const std::string& path, DosEpsSections* sections) {
    const KernelHandle handle =
        kernelOpen(utf8ToUtf16(path).c_str(), KERNEL_OPEN_READ, KERNEL_MODE_READABLE);
    if (handle == KERNEL_NO_HANDLE)
        return false;
    const bool found = kernelReadDosEpsSections(handle, sections) == RC_OK;
    (void)kernelClose(handle);
    return found;
}

} // namespace

bool readDscFacts(const std::string& path, DscFacts* facts, std::string* error) {
    *facts = DscFacts{};
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(path.c_str(), "rb"));
    if (stream == nullptr || fseeko(stream.get(), 0, SEEK_END) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    const int64_t size = ftello(stream.get());
    int64_t start = 0;
    int64_t end = size;
    if (readSections(path, &facts->sections)) {
        facts->dosEps = true;
        start = facts->sections.postScriptOffset;
        end = std::min<int64_t>(size, start + int64_t{facts->sections.postScriptLength});
    }
    if (start < end)
        readText(stream.get(), start, end, facts);
    if (std::ferror(stream.get()) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    return true;
}

bool boxNumbers(const std::string& text, std::string numbers[4]) {
    const char* p = text.c_str();
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        const double value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value) || (*end != '\0' && *end != ' ' && *end != '\t'))
            return false;
        char shortest[32];
        const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
        numbers[i].assign(shortest, written.ptr);
        p = end;
    }
    return true;
}

bool wholeNumber(const std::string& text, int64_t* value) {
    const char* first = text.c_str();
    const auto parsed = std::from_chars(first, first + text.size(), *value);
    return parsed.ec == std::errc{} && parsed.ptr == first + text.size() && !text.empty();
}
