// info's two forms of the same facts.
#include "cli/info_report.h"

#include <cstdio>

#include "cli/chain_path.h"
#include "cli/result_text.h"
#include "platform/utf16.h"

namespace {

// Copies the fixed UTF-16 array into a zeroed buffer one unit longer, then converts that copy to
// UTF-8 for both report forms.
std::string compressionOf(const FileInfoRecord& record) {
    // The record's array may lack a terminator if a filter filled all of it.
    char16_t text[FILEINFO_COMPRESSION_CHARS + 1] = {};
    // The loop stops one short of text's size, so the zero in its last element survives and ends
    // the string even when every unit of the record is used.
    for (int i = 0; i < FILEINFO_COMPRESSION_CHARS; ++i)
        text[i] = record.compression[i];
    return utf16ToUtf8(text);
}

// Turns a module index from a probe into a file name. A null row gives an empty text, which
// infoText prints as "none" and infoJson, through stringOrNull, as null.
std::string fileOf(int32_t place) {
    const FilterModuleRow* row = filterModuleRow(place);
    return row != nullptr ? row->fileName : "";
}

// The EPS module's own hex images: 1, 4 and 8 bits are grey levels, 24 RGB, 32 CMYK.
const char* colourOf(const FileInfoRecord& record) {
    // For other formats the depth says nothing about colour here. Null makes infoText leave the
    // line out and infoJson write null.
    if (record.format != FMT_EPS_HEXIMAGE)
        return nullptr;
    switch (record.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
        return "grey";
    case 24:
        return "rgb";
    case 32:
        return "cmyk";
    default:
        return nullptr;
    }
}

// Which preview a DOS EPS file holds, TIFF before WMF as the EPS module prefers them.
const char* dosPreviewKind(const DscFacts& facts) {
    if (!facts.dosEps)
        return nullptr;
    // Goes by length alone: a section with an offset but length 0 is no preview here, though
    // sectionText still lists it, since that needs both to be zero.
    if (facts.sections.tiffLength != 0)
        return "tiff";
    return facts.sections.wmfLength != 0 ? "wmf" : nullptr;
}

// The second probe's width and height count only if it ran, was accepted and ended in one of the
// two preview formats. An accepted probe of another format describes something other than the
// preview.
bool previewSizeKnown(const InfoReport& report) {
    const int32_t format = report.preview.fileInfo.format;
    return report.previewProbed && report.preview.result == RC_OK &&
           (format == FMT_EPS_TIFF_PREVIEW || format == FMT_EPS_WMF_PREVIEW);
}

// Control characters of a comment's text shown as '?' in the text form.
std::string printable(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // Without the cast, a signed char would make UTF-8 bytes from 0x80 up negative, below
        // 0x20, and each would turn into '?'. With it, the bytes C3 A9 stay as they are.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

std::string jsonString(const std::string& text) {
    // Bytes that are not UTF-8 become U+FFFD.
    const std::string valid = validUtf8(text);
    std::string out = "\"";
    // Taken as unsigned so that bytes of multi-byte UTF-8 sequences reach the last branch and are
    // copied unchanged instead of passing for control characters.
    for (unsigned char c : valid) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// A JSON object written field by field, in order.
class JsonObject {
  public:
    // The value goes in as it is, so it must already be valid JSON: a number, null, a closed
    // object or the result of jsonString. The name is not escaped either and has to be a plain
    // literal. Returning the object lets calls be chained.
    JsonObject& raw(const char* name, const std::string& value) {
        // A length of 1 means that only the opening brace is there, so the first field gets no
        // comma: offset 0 and then length 5 give {"offset": 0, "length": 5.
        text_ += (text_.size() > 1 ? ", \"" : "\"") + std::string(name) + "\": " + value;
        return *this;
    }
    JsonObject& string(const char* name, const std::string& value) {
        return raw(name, jsonString(value));
    }
    // long long holds the unsigned 32-bit offsets and lengths as well as wholeJson's 64-bit values
    // without change.
    JsonObject& number(const char* name, long long value) {
        return raw(name, std::to_string(value));
    }
    JsonObject& null(const char* name) { return raw(name, "null"); }
    // An empty text is null.
    JsonObject& stringOrNull(const char* name, const std::string& value) {
        return value.empty() ? null(name) : string(name, value);
    }
    // Adds the brace to a copy and leaves text_ open. A nested object is closed first and its text
    // handed to the outer object's raw.
    std::string close() const { return text_ + "}"; }

  private:
    std::string text_ = "{";
};

// A comment that is present but empty gives "", and only an absent one gives null. stringOrNull
// would merge the two cases.
void dscValueJson(JsonObject& json, const char* name, const DscValue& value) {
    if (value.present)
        json.string(name, value.text);
    else
        json.null(name);
}

// Writes an array of four numbers, or null when the comment is absent or boxNumbers rejects its
// text. The numbers stay text throughout, so no conversion here can round them.
void boxJson(JsonObject& json, const char* name, const DscValue& value) {
    std::string numbers[4];
    if (!value.present || !boxNumbers(value.text, numbers)) {
        json.null(name);
        return;
    }
    json.raw(name,
             "[" + numbers[0] + ", " + numbers[1] + ", " + numbers[2] + ", " + numbers[3] + "]");
}

void wholeJson(JsonObject& json, const char* name, const DscValue& value) {
    int64_t number = 0;
    if (value.present && wholeNumber(value.text, &number))
        json.number(name, number);
    else
        json.null(name);
}

// Null needs both values to be zero: offset 0 with length 10 is still written as an object.
std::string sectionJson(uint32_t offset, uint32_t length) {
    if (offset == 0 && length == 0)
        return "null";
    return JsonObject().number("offset", offset).number("length", length).close();
}

std::string previewJson(const InfoReport& report) {
    const DscFacts& facts = report.facts;
    // A preview in the DOS container wins over an EPSI one, the same order as in infoText, so the
    // two forms agree when a file has both.
    if (const char* kind = dosPreviewKind(facts)) {
        JsonObject json;
        json.string("kind", kind);
        if (previewSizeKnown(report)) {
            const FileInfoRecord& r = report.preview.fileInfo;
            json.number("width", r.width).number("height", r.height);
            json.number("bitsPerPixel", r.bitsPerPixel);
        } else {
            // The keys stay, with null values, so that a DOS preview's object has the same fields
            // whether or not its size is known.
            json.null("width").null("height").null("bitsPerPixel");
        }
        return json.close();
    }
    if (facts.epsiPreview) {
        return JsonObject()
            .string("kind", "epsi")
            .number("width", facts.epsiWidth)
            .number("height", facts.epsiHeight)
            .number("bitsPerPixel", facts.epsiDepth)
            .number("lines", facts.epsiLines)
            .close();
    }
    return "null";
}

std::string sectionsJson(const DscFacts& facts) {
    if (!facts.dosEps)
        return "null";
    const DosEpsSections& s = facts.sections;
    // The checksum is a decimal number here but hexadecimal in infoText: 255 there reads 00FF.
    return JsonObject()
        .raw("postScript", sectionJson(s.postScriptOffset, s.postScriptLength))
        .raw("wmf", sectionJson(s.wmfOffset, s.wmfLength))
        .raw("tiff", sectionJson(s.tiffOffset, s.tiffLength))
        .number("checksum", s.checksum)
        .close();
}

std::string sectionText(const char* name, uint32_t offset, uint32_t length) {
    if (offset == 0 && length == 0)
        return std::string("no ") + name;
    return std::string(name) + " at " + std::to_string(offset) + " (" + std::to_string(length) +
           " bytes)";
}

std::string bitsText(long long bits) {
    return std::to_string(bits) + (bits == 1 ? " bit per pixel" : " bits per pixel");
}

} // namespace

// Builds the text form from the top down. A fact that is absent mostly loses its line, where
// infoJson keeps the key with null. report.error is not printed here.
std::string infoText(const InfoReport& report) {
    const FilterProbe& probe = report.probe;
    const FileInfoRecord& r = probe.fileInfo;
    const std::string filter = fileOf(probe.module);
    const std::string format = formatName(r.format);
    const std::string route = pathText(probe);
    std::string out = report.path + ": " + resultName(probe.result) + " (" +
                      std::to_string(probe.result) + "), filter " +
                      (filter.empty() ? "none" : filter) +
                      (route.empty() ? "" : ", path " + route) + "\n";
    char record[320];
    // The line must fit 319 characters, newline included, because snprintf cuts off the rest;
    // check the buffer when adding a field. The temporary strings behind the c_str() pointers live
    // until the call ends.
    std::snprintf(record, sizeof record,
                  "  format %d%s, width %d, height %d, bitsPerPixel %d, imageSize %u, "
                  "compression \"%s\"\n",
                  r.format, format.empty() ? "" : (" (" + format + ")").c_str(), r.width, r.height,
                  r.bitsPerPixel, r.imageSize, compressionOf(r).c_str());
    out += record;
    if (const char* colour = colourOf(r))
        out += std::string("  colour: ") + colour + "\n";
    const DscFacts& facts = report.facts;
    if (facts.postScript)
        out += "  header: " + printable(facts.firstLine) + "\n";
    // The table's order is the order of the printed lines. It holds references into facts, so no
    // comment text is copied.
    const struct {
        const char* name;
        const DscValue& value;
    } comments[] = {
        {"BoundingBox", facts.boundingBox},
        {"HiResBoundingBox", facts.hiResBoundingBox},
        {"Creator", facts.creator},
        {"Title", facts.title},
        {"CreationDate", facts.creationDate},
        {"LanguageLevel", facts.languageLevel},
        {"Pages", facts.pages},
    };
    for (const auto& comment : comments) {
        if (comment.value.present)
            out += std::string("  ") + comment.name + ": " + printable(comment.value.text) + "\n";
    }
    if (facts.dosEps) {
        const DosEpsSections& s = facts.sections;
        char checksum[8];
        std::snprintf(checksum, sizeof checksum, "%04X", s.checksum);
        out += "  sections: " + sectionText("PostScript", s.postScriptOffset, s.postScriptLength) +
               ", " + sectionText("WMF", s.wmfOffset, s.wmfLength) + ", " +
               sectionText("TIFF", s.tiffOffset, s.tiffLength) + "; checksum " + checksum + "\n";
    }
    if (const char* kind = dosPreviewKind(facts)) {
        // The first letter is enough because dosPreviewKind returns only "tiff" or "wmf" once null
        // is ruled out; a third kind would need its own case here.
        out += std::string("  preview: ") + (kind[0] == 't' ? "TIFF" : "WMF");
        if (previewSizeKnown(report)) {
            const FileInfoRecord& p = report.preview.fileInfo;
            out += ", " + std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
                   bitsText(p.bitsPerPixel);
        } else {
            out += ", size unknown (no filter read it)";
        }
        out += "\n";
    } else if (facts.epsiPreview) {
        out += "  preview: EPSI, " + std::to_string(facts.epsiWidth) + " x " +
               std::to_string(facts.epsiHeight) + ", " + bitsText(facts.epsiDepth) + ", " +
               std::to_string(facts.epsiLines) + " lines\n";
    }
    return out;
}

// Writes each top-level key on every call, in a fixed order, with null where there is no value, so
// a consumer need not test for missing keys. The closing newline makes each report one line.
std::string infoJson(const InfoReport& report) {
    const FilterProbe& probe = report.probe;
    const FileInfoRecord& r = probe.fileInfo;
    JsonObject json;
    json.string("file", report.path).number("result", probe.result);
    json.stringOrNull("filter", fileOf(probe.module));
    const char* pathWord = pathName(probe.path);
    // A std::string must not be built from a null pointer, so a missing path name becomes an empty
    // text first and then null.
    json.stringOrNull("path", pathWord != nullptr ? pathWord : "");
    json.stringOrNull("reader", fileOf(probe.reader));
    json.number("format", r.format).number("width", r.width).number("height", r.height);
    json.number("bitsPerPixel", r.bitsPerPixel).number("imageSize", r.imageSize);
    json.string("compression", compressionOf(r));
    if (const char* colour = colourOf(r))
        json.string("colour", colour);
    else
        json.null("colour");
    const DscFacts& facts = report.facts;
    // The header is null both for a file that is not PostScript and for an empty first line.
    // Control characters need no printable here, as jsonString escapes them.
    json.stringOrNull("header", facts.postScript ? facts.firstLine : "");
    json.stringOrNull("psVersion", facts.psVersion);
    json.stringOrNull("epsfVersion", facts.epsfVersion);
    boxJson(json, "boundingBox", facts.boundingBox);
    boxJson(json, "hiResBoundingBox", facts.hiResBoundingBox);
    dscValueJson(json, "creator", facts.creator);
    dscValueJson(json, "title", facts.title);
    dscValueJson(json, "creationDate", facts.creationDate);
    wholeJson(json, "languageLevel", facts.languageLevel);
    wholeJson(json, "pages", facts.pages);
    json.raw("preview", previewJson(report));
    json.raw("sections", sectionsJson(facts));
    if (report.error.empty())
        json.null("error");
    else
        json.string("error", report.error);
    return json.close() + "\n";
}
