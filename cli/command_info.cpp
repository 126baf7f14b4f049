// epsfilter info: what the filter chain finds in each file, as text or one JSON object a line.
#include <cstdio>
#include <string>

#include "cli/chain_path.h"
#include "cli/commands.h"
#include "cli/render_failure.h"
#include "cli/result_text.h"
#include "cli/tool.h"
#include "host/load_options.h"
#include "platform/utf16.h"

namespace {

std::string compressionOf(const FileInfoRecord& record) {
    // The record's array may lack a terminator if a filter filled all of it.
    char16_t text[FILEINFO_COMPRESSION_CHARS + 1] = {};
    for (int i = 0; i < FILEINFO_COMPRESSION_CHARS; ++i)
        text[i] = record.compression[i];
    return utf16ToUtf8(text);
}

std::string jsonString(const std::string& text) {
    // Bytes that are not UTF-8 become U+FFFD.
    const std::string valid = validUtf8(text);
    std::string out = "\"";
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

std::string fileOf(int32_t place) {
    const FilterModuleRow* row = filterModuleRow(place);
    return row != nullptr ? row->fileName : "";
}

std::string jsonOrNull(const std::string& text) {
    return text.empty() ? "null" : jsonString(text);
}

void printJson(const std::string& path, const FilterProbe& probe) {
    const FileInfoRecord& r = probe.fileInfo;
    const char* pathWord = pathName(probe.path);
    std::printf("{\"file\": %s, \"result\": %d, \"filter\": %s, \"path\": %s, \"reader\": %s, "
                "\"format\": %d, \"width\": %d, \"height\": %d, \"bitsPerPixel\": %d, "
                "\"imageSize\": %u, \"compression\": %s}\n",
                jsonString(path).c_str(), probe.result, jsonOrNull(fileOf(probe.module)).c_str(),
                pathWord != nullptr ? jsonString(pathWord).c_str() : "null",
                jsonOrNull(fileOf(probe.reader)).c_str(), r.format, r.width, r.height,
                r.bitsPerPixel, r.imageSize, jsonString(compressionOf(r)).c_str());
}

void printText(const std::string& path, const FilterProbe& probe) {
    const FileInfoRecord& r = probe.fileInfo;
    const std::string filter = fileOf(probe.module);
    const std::string format = formatName(r.format);
    const std::string route = pathText(probe);
    std::printf("%s: %s (%d), filter %s%s\n", path.c_str(), resultName(probe.result).c_str(),
                probe.result, filter.empty() ? "none" : filter.c_str(),
                route.empty() ? "" : (", path " + route).c_str());
    std::printf("  format %d%s, width %d, height %d, bitsPerPixel %d, imageSize %u, "
                "compression \"%s\"\n",
                r.format, format.empty() ? "" : (" (" + format + ")").c_str(), r.width, r.height,
                r.bitsPerPixel, r.imageSize, compressionOf(r).c_str());
}

} // namespace

int runInfo(const InfoCommand& command) {
    FilterChain* chain = nullptr;
    if (!openChain(command.filters, &chain))
        return kExitFailed;
    LoadOptions loadOptions;
    kernelInitLoadOptions(&loadOptions);
    applySectionOptions(command.section, &loadOptions);
    applyChainOptions(command.chain, &loadOptions);
    applyRenderOptions(command.render, &loadOptions);
    int status = kExitOk;
    for (const std::string& path : command.files) {
        FilterProbe probe;
        filterProbeReset(&probe);
        (void)filterChainProbe(chain, kernelName(path).c_str(), &loadOptions, &probe);
        if (command.info.json)
            printJson(path, probe);
        else
            printText(path, probe);
        std::fflush(stdout);
        if (probe.result != RC_OK) {
            const std::string noted = notedFailure(command.render);
            reportError(path, !noted.empty() ? noted
                                             : refusalReason(path, *chain, probe,
                                                             command.section.skipPostScript));
            status = kExitFailed;
        }
    }
    filterChainClose(chain);
    return status;
}
