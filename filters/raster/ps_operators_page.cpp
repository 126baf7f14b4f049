// Operators of the page: files and filters, the graphics state, colour spaces, the image
// operators and showpage. Painting operators other than image are left out on purpose: a
// page that fills, strokes or shows text is not one raster image, and the unknown operator
// refuses it. Paths and clips are in ps_operators_path.cpp.
#include <cmath>
#include <cstring>

#include "filters/raster/hex_text.h"
#include "filters/raster/ps_operators.h"
#include "filters/raster/ps_scanner.h"

namespace {

using M = Machine;

// Operators that go through here can use the stream without testing it again, since a closed file
// refuses. The pointer does not own the body; the evaluator's memory does.
FileBody* popFile(M& m) {
    const Object f = m.popType(Type::File);
    if (f.file->closed)
        refuse();
    return f.file;
}

// Pushes the part of the string that was filled, then whether all of it was. The object is a copy,
// so shortening it leaves the body and other objects over it as they were. With a 100-byte string
// and 40 bytes read, the program gets a 40-byte string and false. A zero-length string gives true,
// even at the end of the data.
void pushFilled(M& m, Object s, size_t got) {
    const bool full = got == s.length;
    s.length = static_cast<uint32_t>(got);
    m.push(s);
    m.push(Object::makeBoolean(full));
}

void opCurrentfile(M& m) {
    m.push(m.currentFile());
}

// The string lies on top with the file beneath it, so the string is popped first. The work is
// charged before the read, one step per full 256 bytes: a 1000-byte string costs 3 steps, a
// 200-byte one none.
void opReadhexstring(M& m) {
    const Object s = m.popType(Type::String);
    FileBody* f = popFile(m);
    m.step(s.length / 256);
    pushFilled(m, s, readHexText(*f->stream, s.stringData(), s.length));
}

void opReadstring(M& m) {
    const Object s = m.popType(Type::String);
    FileBody* f = popFile(m);
    m.step(s.length / 256);
    pushFilled(m, s, f->stream->read(s.stringData(), s.length));
}

// Copies bytes into the program's own string up to a line end, which is consumed but not stored.
// If the data ends first, the bytes gathered so far are pushed with false, so a last line without
// a line end is still delivered.
void opReadline(M& m) {
    Object s = m.popType(Type::String);
    FileBody* f = popFile(m);
    ByteStream& in = *f->stream;
    size_t n = 0;
    for (;;) {
        const int c = in.get();
        if (c < 0) {
            s.length = static_cast<uint32_t>(n);
            m.push(s);
            m.push(Object::makeBoolean(false));
            return;
        }
        // Line ends are tested before the buffer's bound, so a line that exactly fills the string
        // is accepted: ten characters and a newline fit a 10-byte string, while an eleventh
        // character refuses.
        if (c == '\n')
            break;
        if (c == '\r') {
            // A carriage return and newline pair counts as one line end. Left unread, the newline
            // would come back as an empty line on the next call. The test with more() comes first
            // because cur may only be read while a byte is there.
            if (in.more() && *in.cur == '\n')
                ++in.cur;
            break;
        }
        if (n >= s.length)
            refuse(); // a line longer than the buffer: rangecheck
        s.stringData()[n++] = static_cast<uint8_t>(c);
    }
    m.step(n / 64);
    s.length = static_cast<uint32_t>(n);
    m.push(s);
    m.push(Object::makeBoolean(true));
}

// Scans one object from the front of a string. Names that the scanner needs resolved go through
// lookup, which refuses undefined ones. Without a token, only false is pushed and the string is
// gone.
void opToken(M& m) {
    const Object s = m.popType(Type::String);
    MemoryStream in(s.stringData(), s.length);
    Scanner scanner(in, m.memory(), m.names(), [&m](uint32_t name) { return m.lookup(name); });
    Object token;
    if (!scanner.next(&token)) {
        m.push(Object::makeBoolean(false));
        return;
    }
    // The remainder is a view of the same bytes, not a copy: after 3 of 10 bytes are consumed, its
    // offset is 3 higher and its length is 7. It goes beneath the token, with true on top.
    Object post = s;
    const auto used = static_cast<uint32_t>(in.cur - s.stringData());
    post.offset += used;
    post.length -= used;
    m.push(post);
    m.push(token);
    m.push(Object::makeBoolean(true));
}

// A filter's dictionary: EarlyChange for LZW; Predictor 1, or 2 with Colors, Columns and
// BitsPerComponent 8, for LZW and Flate. Anything else (the PNG predictors, a DCT colour
// transform) is refused.
FilterParams filterParams(M& m, FilterKind kind, const Object& d) {
    FilterParams params;
    const bool predicts = kind == FilterKind::Lzw || kind == FilterKind::Flate;
    // The sample size is not passed on to the filter; it is kept only for the check after the
    // loop.
    int64_t bits = 8;
    // A known key with a value out of its range fails its condition and falls through to the last
    // branch, so it refuses just like an unknown key.
    for (const auto& [key, value] : d.dict->entries) {
        const std::string& k = m.names().text(key);
        if (value.type != Type::Integer)
            refuse();
        const int64_t v = value.integer;
        if (kind == FilterKind::Lzw && k == "EarlyChange" && (v == 0 || v == 1))
            params.earlyChange = static_cast<int32_t>(v);
        else if (predicts && k == "Predictor" && (v == 1 || v == 2))
            params.predictor = static_cast<int32_t>(v);
        else if (predicts && k == "Colors" && v >= 1 && v <= 60)
            params.colors = static_cast<int32_t>(v);
        else if (predicts && k == "Columns" && v >= 1 && v <= INT32_MAX)
            params.columns = static_cast<int32_t>(v);
        else if (predicts && k == "BitsPerComponent")
            bits = v;
        else
            refuse();
    }
    // These checks wait for the end of the loop because the entries come in no fixed order. The
    // product is taken in 64 bits, as 60 colours times a large column count would overflow 32.
    // With predictor 1 neither the sample size nor the row length matters.
    if (params.predictor == 2 &&
        (bits != 8 || int64_t{params.colors} * params.columns > kMaxPredictorRow))
        refuse(); // differences of other sample sizes, or rows longer than any image's
    return params;
}

// Takes the filter name from the top, then a parameter dictionary if there is one, then the source
// file. The new file object reads through the source's stream, so filters can be stacked by using
// one result as the next source.
void opFilter(M& m) {
    const uint32_t name = m.nameOf(m.popType(Type::Name));
    FilterKind kind;
    if (!filterKindOf(m.names().text(name), &kind))
        refuse();
    FilterParams params;
    if (m.top().type == Type::Dictionary)
        params = filterParams(m, kind, m.pop());
    const Object source = m.pop();
    if (source.type != Type::File || source.file->closed)
        refuse(); // filters over strings or procedures are not in the subset
    std::shared_ptr<FileBody> owner = m.fileOwner(source.file);
    if (owner == nullptr)
        refuse();
    // The stream must be built before the next statement moves the owner away, which leaves the
    // local pointer empty.
    StreamPointer stream = makeDecodeFilter(kind, owner->stream, params);
    Object file = m.memory().newFile(std::move(stream), filterLabel(kind), std::move(owner));
    file.file->endMark = filterEndMark(kind);
    m.push(file);
}

// Draining a filter leaves it open, so later reads are still accepted, unlike after closefile.
void opFlushfile(M& m) {
    FileBody* f = popFile(m);
    if (f->isCurrentFile) {
        m.stop(); // the rest of the program is skipped: nothing after it is drawn
        return;
    }
    f->stream->drain();
}

// The flag sits in the shared body, so each object that refers to this file sees it closed, and
// popFile refuses it from then on. Closing the program's own file ends the run instead and leaves
// its flag alone.
void opClosefile(M& m) {
    FileBody* f = popFile(m);
    if (f->isCurrentFile) {
        m.stop();
        return;
    }
    f->closed = true;
}

// Pops the file directly instead of through popFile, because a closed file is a valid operand here
// and gives false.
void opStatus(M& m) {
    const Object f = m.popType(Type::File);
    m.push(Object::makeBoolean(!f.file->closed));
}

// ---- graphics state -------------------------------------------------------------------------

void opGsave(M& m) {
    // The bound covers save as well, which pushes its state through this operator.
    if (m.graphicsStack_.size() >= kMaxGraphicsStates)
        refuse();
    m.graphicsStack_.push_back(m.graphics_);
}
void opGrestore(M& m) {
    // With nothing saved, the current state stays as it is and no error is raised.
    if (m.graphicsStack_.empty())
        return;
    m.graphics_ = m.graphicsStack_.back();
    m.graphicsStack_.pop_back();
}
// The state is pushed first, so the save object holds the depth that includes it. The first save
// on an empty stack gets 1, which is why restore can refuse 0.
void opSave(M& m) {
    opGsave(m);
    // The definition count is remembered, not reset; restore compares it with the count at that
    // time to see whether anything was defined in between.
    m.saveMarks_.push_back(m.definitionsSinceSave_);
    Object s;
    s.type = Type::Save;
    s.save = static_cast<uint32_t>(m.graphicsStack_.size());
    m.push(s);
}
void opRestore(M& m) {
    const Object s = m.popType(Type::Save);
    if (s.save == 0 || s.save > m.graphicsStack_.size() || m.saveMarks_.empty())
        refuse();
    // Drops the states pushed after the save, then lets grestore pop the saved one. A save made at
    // depth 2 holds 3; after two more gsaves the depth is 5, the resize brings it to 3 and
    // grestore to 2. The check above ensures that the resize can only shrink the stack.
    m.graphicsStack_.resize(s.save);
    opGrestore(m);
    // The evaluator does not undo definitions: a program that changes what it defined and
    // then restores is no longer known exactly.
    if (m.definitionsSinceSave_ != m.saveMarks_.back())
        m.approximateMemory_ = true;
    m.saveMarks_.pop_back();
}

// Shared by concat and the image operators. The six elements are taken in the order a to f, and
// each must already be a number: a name that would evaluate to one refuses.
Matrix popMatrixArray(M& m) {
    const Object a = m.popType(Type::Array);
    if (a.length != 6)
        refuse();
    double v[6];
    for (int i = 0; i < 6; ++i) {
        if (!a.arrayData()[i].isNumber())
            refuse();
        v[i] = a.arrayData()[i].number();
    }
    return Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

// The new matrix applies before the old one, so later operators work in the coordinates that
// earlier ones set up. After a scale by 2, a translation by 10 takes x = 1 to 11 and then to 22.
// Swapping the arguments would give 12.
void concatenate(M& m, const Matrix& t) {
    m.graphics_.ctm = multiply(t, m.graphics_.ctm);
}
void opTranslate(M& m) {
    if (m.top().type == Type::Array)
        refuse(); // the form that fills a matrix
    const double ty = m.popNumber();
    const double tx = m.popNumber();
    concatenate(m, Matrix{1, 0, 0, 1, tx, ty});
}
void opScale(M& m) {
    // As with translate, an array on top means the form that fills a matrix, which is refused.
    if (m.top().type == Type::Array)
        refuse();
    const double sy = m.popNumber();
    const double sx = m.popNumber();
    concatenate(m, Matrix{sx, 0, 0, sy, 0, 0});
}
void opRotate(M& m) {
    if (m.top().type == Type::Array)
        refuse();
    const double angle = m.popNumber();
    // Quarter turns exactly, so that a turned page stays axis-aligned.
    const double turns = angle / 90.0;
    // The library functions give tiny non-zero values where a quarter turn needs an exact 0, so
    // these results are replaced below for multiples of 90 degrees.
    double c = std::cos(angle * M_PI / 180.0);
    double s = std::sin(angle * M_PI / 180.0);
    if (turns == std::floor(turns)) {
        // The remainder is taken in floating point first, so that the cast to int sees a small
        // value. It keeps its sign, hence the added 4: -90 degrees gives -1 and then 3, with
        // cosine 0 and sine -1, and 450 degrees gives 5 and then 1.
        const int q = ((static_cast<int>(std::fmod(turns, 4.0)) % 4) + 4) % 4;
        static constexpr double kCos[4] = {1, 0, -1, 0};
        static constexpr double kSin[4] = {0, 1, 0, -1};
        c = kCos[q];
        s = kSin[q];
    }
    concatenate(m, Matrix{c, s, -s, c, 0, 0});
}
void opConcat(M& m) {
    concatenate(m, popMatrixArray(m));
}

// The values are discarded, but popNumber still insists that each operand is a number.
void popNumbers(M& m, int n) {
    for (int i = 0; i < n; ++i)
        (void)m.popNumber();
}
// Starts from a fresh space so that no table of an earlier Indexed space remains.
void setSpace(M& m, ColourFamily family) {
    m.graphics_.space = ColourSpace{};
    m.graphics_.space.family = family;
}
// The grey value has no effect on an image, but the choice of space does: the dictionary form of
// image takes its space from the graphics state. The RGB and CMYK operators work in the same way.
void opSetgray(M& m) {
    popNumbers(m, 1);
    setSpace(m, ColourFamily::Gray);
}
void opSetrgbcolor(M& m) {
    popNumbers(m, 3);
    setSpace(m, ColourFamily::Rgb);
}
void opSetcmykcolor(M& m) {
    popNumbers(m, 4);
    setSpace(m, ColourFamily::Cmyk);
}
// Line and path settings change nothing an image draws.
void opPopOne(M& m) {
    popNumbers(m, 1);
}
void opSetstrokeadjust(M& m) {
    (void)m.popBoolean();
}
void opLanguagelevel(M& m) {
    m.push(Object::makeInteger(3));
}

// Returns false for any other name and leaves the family unchanged; the callers then refuse.
bool deviceFamily(const std::string& name, ColourFamily* family) {
    if (name == "DeviceGray")
        *family = ColourFamily::Gray;
    else if (name == "DeviceRGB")
        *family = ColourFamily::Rgb;
    else if (name == "DeviceCMYK")
        *family = ColourFamily::Cmyk;
    else
        return false;
    return true;
}

// /DeviceGray, /DeviceRGB, /DeviceCMYK, the same in an array, or
// [/Indexed base hival lookup] over DeviceGray or DeviceRGB.
ColourSpace parseSpace(M& m, const Object& o, bool allowIndexed) {
    ColourSpace space;
    if (o.type == Type::Name) {
        if (!deviceFamily(m.names().text(o.name), &space.family))
            refuse();
        return space;
    }
    if (o.type != Type::Array || o.length == 0 || o.arrayData()[0].type != Type::Name)
        refuse();
    const Object* items = o.arrayData();
    const std::string& family = m.names().text(items[0].name);
    if (o.length == 1) {
        if (!deviceFamily(family, &space.family))
            refuse();
        return space;
    }
    // The length is tested before the third element is read, so a shorter array is never read past
    // its end.
    if (!allowIndexed || family != "Indexed" || o.length != 4 || items[2].type != Type::Integer)
        refuse();
    // Passing false keeps an Indexed space from being the base of another, which also limits the
    // recursion to one level.
    const ColourSpace base = parseSpace(m, items[1], false);
    if (base.family != ColourFamily::Gray && base.family != ColourFamily::Rgb)
        refuse(); // a CMYK table would need a conversion the filter does not make
    space.family = ColourFamily::Indexed;
    space.baseComponents = componentsOf(base);
    space.hival = static_cast<int32_t>(items[2].integer);
    if (space.hival < 0 || space.hival > 255)
        refuse();
    // hival is the highest index, not the count: 255 over DeviceRGB means 256 entries and 768
    // bytes.
    const size_t entries = static_cast<size_t>(space.hival) + 1;
    const size_t bytes = entries * static_cast<size_t>(space.baseComponents);
    const Object& lookup = items[3];
    if (lookup.type == Type::String) {
        // A longer string is accepted and its excess ignored. The bytes are copied, so later
        // writes to the string do not change the colour space.
        if (lookup.length < bytes)
            refuse();
        space.lookup.assign(lookup.stringData(), lookup.stringData() + bytes);
    } else if (lookup.isProcedure()) {
        // The procedure maps each index to the base space's components, 0 to 1.
        space.lookup.resize(bytes);
        // For each index the procedure must replace the pushed number with exactly one value per
        // base component. The depth is taken before the push, so a procedure that leaves too many
        // or too few values refuses.
        for (size_t i = 0; i < entries; ++i) {
            const size_t before = m.depth();
            m.push(Object::makeInteger(static_cast<int64_t>(i)));
            m.runProcedure(lookup);
            if (m.depth() != before + static_cast<size_t>(space.baseComponents))
                refuse();
            // The last component lies on top of the stack, so the entry is filled from its end.
            // Values are clamped before rounding to keep them within a byte: 0.5 becomes 127.5 and
            // is stored as 128, and 1.2 is stored as 255.
            for (int32_t k = space.baseComponents - 1; k >= 0; --k) {
                const double v = std::fmin(1.0, std::fmax(0.0, m.popNumber()));
                space.lookup[i * space.baseComponents + k] =
                    static_cast<uint8_t>(std::lround(v * 255.0));
            }
        }
    } else {
        refuse();
    }
    return space;
}

// The operand is popped before parsing, so a lookup procedure does not find it on the stack. The
// current space is replaced only once the new one has been accepted.
void opSetcolorspace(M& m) {
    const Object o = m.pop();
    m.graphics_.space = parseSpace(m, o, true);
}

// ---- images ---------------------------------------------------------------------------------

int32_t checkedSize(const Object& o) {
    // The range is tested on the 64-bit value, before the cast could cut it short. Bit depths pass
    // through here too, and finishCall narrows them further.
    if (o.type != Type::Integer || o.integer <= 0 || o.integer > INT32_MAX)
        refuse();
    return static_cast<int32_t>(o.integer);
}

void checkSource(const Object& o) {
    if (o.type == Type::File || o.isProcedure() || (o.type == Type::String && !o.executable))
        return;
    refuse();
}

// The last step of every form of image call. The space, the decode array and the sources must be
// filled in before it, as their counts are checked against one another here.
void finishCall(M& m, ImageCall& call) {
    const int32_t bits = call.bitsPerComponent;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        refuse();
    const auto n = static_cast<size_t>(componentsOf(call.space));
    if (call.decode.size() != 2 * n)
        refuse();
    // Either one source carries all components, or each component has its own; two sources for an
    // RGB image refuse.
    if (call.sources.size() != 1 && call.sources.size() != n)
        refuse();
    for (const Object& source : call.sources)
        checkSource(source);
    // A restore that should have undone definitions leaves the program's values uncertain, so no
    // image is accepted after it.
    if (m.approximateMemory_)
        refuse();
    call.ctm = m.graphics_.ctm;
    // opShowpage relies on this count to tell a page with an image from an empty one.
    ++m.imageCalls_;
    // The call object is a local of the operator that built it, so a handler must copy whatever it
    // needs after returning.
    m.handler_.onImage(m, call);
}

// Fills in the range for the forms that carry no decode array, so the space must be set first.
// Three components get 0 1 0 1 0 1.
void defaultDecode(ImageCall& call) {
    const int32_t n = componentsOf(call.space);
    call.decode.clear();
    for (int32_t i = 0; i < n; ++i) {
        call.decode.push_back(0);
        call.decode.push_back(
            call.space.family == ColourFamily::Indexed ? (1 << call.bitsPerComponent) - 1 : 1);
    }
}

void imageFromDictionary(M& m, const Object& d) {
    ImageCall call;
    // This form draws in the current colour space, whereas the operand form of image is always
    // grey.
    call.space = m.graphics_.space;
    bool multiple = false;
    Object source;
    bool haveSource = false, haveMatrix = false, haveDecode = false;
    bool haveWidth = false, haveHeight = false, haveBits = false, haveType = false;
    // The entries come in no fixed order, so the loop only checks and records them one by one.
    // Whatever depends on two keys waits until it is done.
    for (const auto& [key, value] : d.dict->entries) {
        const std::string& k = m.names().text(key);
        if (k == "ImageType") {
            if (value.type != Type::Integer || value.integer != 1)
                refuse(); // masked and other image types
            haveType = true;
        } else if (k == "Width") {
            call.width = checkedSize(value);
            haveWidth = true;
        } else if (k == "Height") {
            call.height = checkedSize(value);
            haveHeight = true;
        } else if (k == "BitsPerComponent") {
            call.bitsPerComponent = checkedSize(value);
            haveBits = true;
        } else if (k == "ImageMatrix") {
            // The value goes onto the operand stack only so that popMatrixArray can check it; the
            // stack is afterwards as it was.
            m.push(value);
            call.imageMatrix = popMatrixArray(m);
            haveMatrix = true;
        } else if (k == "Decode") {
            if (value.type != Type::Array)
                refuse();
            for (uint32_t i = 0; i < value.length; ++i) {
                if (!value.arrayData()[i].isNumber())
                    refuse();
                call.decode.push_back(value.arrayData()[i].number());
            }
            haveDecode = true;
        } else if (k == "DataSource") {
            // Kept unchecked for now, because whether an array is allowed here depends on
            // MultipleDataSources, which may come later.
            source = value;
            haveSource = true;
        } else if (k == "MultipleDataSources") {
            if (value.type != Type::Boolean)
                refuse();
            multiple = value.boolean;
        } else if (k == "Interpolate") {
            if (value.type != Type::Boolean)
                refuse(); // smoothing only between device pixels: none at the image's size
        } else {
            refuse();
        }
    }
    // MultipleDataSources and Interpolate may be missing; every other key handled above is
    // required, Decode included.
    if (!haveType || !haveWidth || !haveHeight || !haveBits || !haveMatrix || !haveDecode ||
        !haveSource)
        refuse();
    if (multiple) {
        // An executable array is a procedure, which is a single source and not a list of them.
        if (source.type != Type::Array || source.executable)
            refuse();
        for (uint32_t i = 0; i < source.length; ++i)
            call.sources.push_back(source.arrayData()[i]);
        // With several sources finishCall also wants one per component, so a one-component space
        // cannot use this form.
        if (call.sources.size() < 2)
            refuse();
    } else {
        call.sources.push_back(source);
    }
    finishCall(m, call);
}

void opImage(M& m) {
    if (m.top().type == Type::Dictionary) {
        imageFromDictionary(m, m.pop());
        return;
    }
    // width height bits matrix source: always DeviceGray, whatever the current space.
    ImageCall call;
    // Operands come off in the reverse of the order in which the program wrote them, so the order
    // of these statements matters.
    call.sources.push_back(m.pop());
    call.imageMatrix = popMatrixArray(m);
    call.bitsPerComponent = checkedSize(m.pop());
    call.height = checkedSize(m.pop());
    call.width = checkedSize(m.pop());
    call.space.family = ColourFamily::Gray;
    defaultDecode(call);
    finishCall(m, call);
}

void opColorimage(M& m) {
    const int64_t components = m.popInteger();
    const bool multiple = m.popBoolean();
    ImageCall call;
    if (components == 1)
        call.space.family = ColourFamily::Gray;
    else if (components == 3)
        call.space.family = ColourFamily::Rgb;
    else if (components == 4)
        call.space.family = ColourFamily::Cmyk;
    else
        refuse();
    const int64_t sources = multiple ? components : 1;
    call.sources.resize(static_cast<size_t>(sources));
    // The last source lies on top, so the list is filled from its end. For three sources written
    // red, green, blue, blue is popped first into index 2, and index 0 ends up with red.
    for (int64_t i = sources; i > 0; --i)
        call.sources[static_cast<size_t>(i - 1)] = m.pop();
    call.imageMatrix = popMatrixArray(m);
    call.bitsPerComponent = checkedSize(m.pop());
    call.height = checkedSize(m.pop());
    call.width = checkedSize(m.pop());
    defaultDecode(call);
    finishCall(m, call);
}

void opShowpage(M& m) {
    if (m.imageCalls_ == 0)
        refuse(); // an empty first page: the picture is not on it
    m.showpage_ = true;
    m.stop();
}

} // namespace

// An operator's number is its place in the registry, not in this table. Adding a line here is
// enough to make a name known, and the order of the lines is free.
const OperatorEntry kPageOperators[] = {
    {"currentfile", opCurrentfile},
    {"readhexstring", opReadhexstring},
    {"readstring", opReadstring},
    {"readline", opReadline},
    {"token", opToken},
    {"filter", opFilter},
    {"flushfile", opFlushfile},
    {"closefile", opClosefile},
    {"status", opStatus},
    {"gsave", opGsave},
    {"grestore", opGrestore},
    {"save", opSave},
    {"restore", opRestore},
    {"translate", opTranslate},
    {"scale", opScale},
    {"rotate", opRotate},
    {"concat", opConcat},
    {"setgray", opSetgray},
    {"setrgbcolor", opSetrgbcolor},
    {"setcmykcolor", opSetcmykcolor},
    {"setcolorspace", opSetcolorspace},
    {"setlinewidth", opPopOne},
    {"setlinecap", opPopOne},
    {"setlinejoin", opPopOne},
    {"setmiterlimit", opPopOne},
    {"setflat", opPopOne},
    {"setstrokeadjust", opSetstrokeadjust},
    {"languagelevel", opLanguagelevel},
    {"image", opImage},
    {"colorimage", opColorimage},
    {"showpage", opShowpage},
};
const size_t kPageOperatorCount = sizeof kPageOperators / sizeof kPageOperators[0];

namespace {
// Joins the three tables into one list whose index is the operator number. Registration and calls
// both use this list, so the numbers stored in operator objects always match.
struct Registry {
    std::vector<const OperatorEntry*> entries;
    Registry() {
        for (size_t i = 0; i < kCoreOperatorCount; ++i)
            entries.push_back(&kCoreOperators[i]);
        for (size_t i = 0; i < kPageOperatorCount; ++i)
            entries.push_back(&kPageOperators[i]);
        for (size_t i = 0; i < kPathOperatorCount; ++i)
            entries.push_back(&kPathOperators[i]);
    }
};
const Registry& registry() {
    // Built on the first call and unchanged afterwards, so all machines share the same numbering.
    static const Registry instance;
    return instance;
}
} // namespace

void registerOperators(Machine& machine, DictBody* systemdict) {
    const Registry& r = registry();
    for (size_t i = 0; i < r.entries.size(); ++i) {
        Object op;
        op.type = Type::Operator;
        op.executable = true;
        op.op = static_cast<uint32_t>(i);
        // Assignment means that a name present twice ends up with the later entry, and the path
        // table comes last.
        systemdict->entries[machine.names().intern(r.entries[i]->name)] = op;
    }
}

// The number must be one that registerOperators stored in an operator object; the index is not
// checked here.
void callOperator(Machine& machine, uint32_t op) {
    registry().entries[op]->run(machine);
}
