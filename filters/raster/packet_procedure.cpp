// Colour packet procedures, recognised by their shape and decoded in bulk.
//
// Recognition scans the prolog's text of each procedure and compares the program's procedure
// with it item by item: the operators as bind leaves them, the names, numbers and inner
// procedures as they stand. The names it reads are then resolved as its calls would resolve
// them; nothing in a call changes them, only the names it defines (number_pixels, and offset
// and color_packet for a colour map), which it reads only after defining.
//
// The decoding reads what the calls would read, in the same order and never further: a run
// gives at most 256 pixels, so a batch of packets is never more than the image still takes.
// Each call's steps are charged as the evaluator counts them, so the budget ends a hostile
// page at the same point. At the end of the data a call fills its string only in part and
// still returns a whole packet, or fails to read its count and refuses: the strings are left
// as the calls before it left them, with the part it read, and the evaluator makes that call
// and every later one.
#include "filters/raster/packet_procedure.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "filters/raster/hex_text.h"
#include "filters/raster/ps_scanner.h"

namespace {

// The procedures as ImageMagick's prolog defines them (the comments left out).
constexpr std::string_view kDirectClassPacket = R"({
  currentfile color_packet readhexstring pop pop
  compression 0 eq
  { /number_pixels 3 def }
  { currentfile byte readhexstring pop 0 get /number_pixels exch 1 add 3 mul def } ifelse
  0 3 number_pixels 1 sub { pixels exch color_packet putinterval } for
  pixels 0 number_pixels getinterval
})";
constexpr std::string_view kPseudoClassPacket = R"({
  currentfile byte readhexstring pop 0 get
  /offset exch 3 mul def
  /color_packet colormap offset 3 getinterval def
  compression 0 eq
  { /number_pixels 3 def }
  { currentfile byte readhexstring pop 0 get /number_pixels exch 1 add 3 mul def } ifelse
  0 3 number_pixels 1 sub { pixels exch color_packet putinterval } for
  pixels 0 number_pixels getinterval
})";

// Bytes of the longest run: a count byte of 255 and three bytes a pixel.
constexpr int64_t kLongestRun = 768;
// Packets decoded at a time.
constexpr int64_t kBatch = 4096;
// Operands a call pushes at most, with room to spare.
constexpr size_t kCallOperands = 8;

// The text scanned into a procedure of its own, with names of its own.
struct Form {
    NameTable names;
    VirtualMemory memory{1 << 20};
    Object procedure;

    explicit Form(std::string_view text) {
        MemoryStream in(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        Scanner scanner(in, memory, names, [](uint32_t) -> Object { refuse(); });
        if (!scanner.next(&procedure) || !procedure.isProcedure())
            refuse();
    }
};

// The program's item is the form's: an operator name bound to that operator, the same
// other name, number or procedure.
bool sameShape(Machine& machine, const Form& form, const Object& expected, const Object& item) {
    switch (expected.type) {
    case Type::Integer:
        return item.type == Type::Integer && item.integer == expected.integer;
    case Type::Name: {
        const std::string& text = form.names.text(expected.name);
        if (expected.executable) {
            const uint32_t op = machine.systemOperator(text);
            if (op != UINT32_MAX)
                return item.type == Type::Operator && item.op == op;
        }
        return item.type == Type::Name && item.executable == expected.executable &&
               machine.names().text(item.name) == text;
    }
    case Type::Array:
        if (!item.isProcedure() || item.length != expected.length)
            return false;
        for (uint32_t i = 0; i < expected.length; ++i)
            if (!sameShape(machine, form, expected.arrayData()[i], item.arrayData()[i]))
                return false;
        return true;
    default:
        return false;
    }
}

// The item back places before the first operator of that name in the procedure.
const Object* before(Machine& machine, const Object& procedure, std::string_view name,
                     uint32_t back) {
    const uint32_t op = machine.systemOperator(name);
    for (uint32_t i = back; i < procedure.length; ++i) {
        const Object& item = procedure.arrayData()[i];
        if (item.type == Type::Operator && item.op == op)
            return &procedure.arrayData()[i - back];
    }
    return nullptr;
}

// The literal string that name stands for now; a null object for anything else.
Object stringNamed(Machine& machine, std::string_view name) {
    const std::optional<Object> value = machine.find(machine.names().intern(name));
    if (!value || value->type != Type::String || value->executable)
        return Object();
    return *value;
}

void repeat(uint8_t* out, const uint8_t* colour, size_t bytes) {
    size_t at = 0;
    for (; at + 3 <= bytes; at += 3) {
        out[at] = colour[0];
        out[at + 1] = colour[1];
        out[at + 2] = colour[2];
    }
    for (size_t k = 0; at < bytes; ++at, ++k)
        out[at] = colour[k];
}

} // namespace

struct PacketSource::Shape {
    bool palette = false; // an index into colormap, else three bytes of colour
    bool runs = false;    // a count byte after each
    Object colorPacket;   // the colour's string (three bytes)
    Object byte;          // the index's and count's string (one byte)
    Object pixels;        // what each call fills and returns the start of
    Object colormap;
    DictBody* dict = nullptr; // where the calls define their names
    Object numberPixels, offset, colorPacketName;
    int64_t callSteps = 0;  // a call's steps besides the loop over its pixels
    int64_t pixelSteps = 0; // the loop's steps per pixel
    int32_t depth = 0;      // procedures a call enters
    size_t packetBytes = 0; // bytes read per call
};

PacketSource::PacketSource(Machine& machine, std::unique_ptr<Shape> shape, int64_t imageBytes)
    : machine_(machine), shape_(std::move(shape)), remaining_(imageBytes) {}

PacketSource::~PacketSource() = default;

std::unique_ptr<PacketSource> PacketSource::recognise(Machine& machine, const Object& procedure,
                                                      int64_t imageBytes) {
    if (!procedure.isProcedure())
        return nullptr;
    // The image's procedure calls the packet procedure by name, or is it.
    Object body = procedure;
    int32_t wrapper = 0;
    if (procedure.length == 1 && procedure.arrayData()[0].type == Type::Name &&
        procedure.arrayData()[0].executable) {
        const std::optional<Object> named = machine.find(procedure.arrayData()[0].name);
        if (!named || !named->isProcedure())
            return nullptr;
        body = *named;
        wrapper = 1;
    }
    auto shape = std::make_unique<Shape>();
    {
        const Form direct(kDirectClassPacket);
        const Form pseudo(kPseudoClassPacket);
        if (sameShape(machine, pseudo, pseudo.procedure, body))
            shape->palette = true;
        else if (!sameShape(machine, direct, direct.procedure, body))
            return nullptr;
    }
    // The names it reads, as they stand now.
    const std::optional<Object> compression = machine.find(machine.names().intern("compression"));
    if (!compression || !compression->isNumber() || compression->executable)
        return nullptr;
    shape->runs = compression->number() != 0;
    shape->pixels = stringNamed(machine, "pixels");
    if (shape->pixels.type != Type::String || shape->pixels.length < kLongestRun)
        return nullptr;
    std::vector<const StringBody*> bodies{shape->pixels.string};
    if (shape->palette || shape->runs) {
        shape->byte = stringNamed(machine, "byte");
        if (shape->byte.type != Type::String || shape->byte.length != 1)
            return nullptr;
        bodies.push_back(shape->byte.string);
    }
    if (shape->palette) {
        shape->colormap = stringNamed(machine, "colormap");
        if (shape->colormap.type != Type::String)
            return nullptr;
        bodies.push_back(shape->colormap.string);
    } else {
        shape->colorPacket = stringNamed(machine, "color_packet");
        if (shape->colorPacket.type != Type::String || shape->colorPacket.length != 3)
            return nullptr;
        bodies.push_back(shape->colorPacket.string);
    }
    // Strings that share their bytes would see each other's reads.
    for (size_t i = 0; i < bodies.size(); ++i)
        for (size_t j = i + 1; j < bodies.size(); ++j)
            if (bodies[i] == bodies[j])
                return nullptr;
    shape->dict = machine.dictionaries_.back();
    if (shape->dict == machine.systemDict().dict || !machine.operandRoom(kCallOperands))
        return nullptr;
    shape->numberPixels = Object::makeName(machine.names().intern("number_pixels"), false);
    shape->offset = Object::makeName(machine.names().intern("offset"), false);
    shape->colorPacketName = Object::makeName(machine.names().intern("color_packet"), false);
    // Steps: one for each item of the procedure and of the branch it takes; per pixel, one for
    // the loop, one for each item of its body and one more for putinterval's copy.
    const Object* branches = before(machine, body, "ifelse", 2);
    const Object* loop = before(machine, body, "for", 1);
    if (branches == nullptr || loop == nullptr)
        return nullptr;
    shape->callSteps = wrapper + body.length + branches[shape->runs ? 1 : 0].length;
    shape->pixelSteps = 1 + loop->length + 1;
    shape->depth = wrapper + 2;
    shape->packetBytes = (shape->palette ? 1 : 3) + (shape->runs ? 1 : 0);
    return std::unique_ptr<PacketSource>(new PacketSource(machine, std::move(shape), imageBytes));
}

size_t PacketSource::fill(uint8_t* out, size_t count, Object* chunk, uint32_t* used) {
    const Object file = machine_.currentFile();
    if (file.file->closed)
        refuse();
    machine_.checkProcedureDepth(shape_->depth);
    if (!shape_->palette && !shape_->runs)
        return fillColours(out, count, chunk, used);
    return fillPackets(out, count, chunk, used);
}

// Three bytes a call, each call's bytes the image's: decoded straight into the row.
size_t PacketSource::fillColours(uint8_t* out, size_t count, Object* chunk, uint32_t* used) {
    ByteStream& in = *machine_.currentFile().file->stream;
    const int64_t steps = shape_->callSteps + shape_->pixelSteps;
    const size_t whole = count / 3 * 3;
    size_t done = 0;
    if (whole > 0) {
        const size_t got = readHexText(in, out, whole);
        const size_t calls = got / 3;
        machine_.step(static_cast<int64_t>(calls) * steps);
        if (calls > 0)
            leaveColour(out + 3 * (calls - 1));
        if (got < whole) {
            handOff(out + 3 * calls, got % 3);
            return 3 * calls;
        }
        done = whole;
    }
    if (done == count)
        return done;
    // A last packet of which the row takes a part.
    uint8_t colour[3];
    const size_t got = readHexText(in, colour, 3);
    if (got < 3) {
        handOff(colour, got);
        return done;
    }
    machine_.step(steps);
    leaveColour(colour);
    *used = static_cast<uint32_t>(count - done);
    std::memcpy(out + done, colour, *used);
    *chunk = shape_->pixels;
    chunk->length = 3;
    return count;
}

bool PacketSource::refill() {
    if (ended_)
        return false;
    const int64_t longest = shape_->runs ? kLongestRun : 3;
    const int64_t wanted = std::clamp<int64_t>((remaining_ + longest - 1) / longest, 1, kBatch);
    const size_t bytes = static_cast<size_t>(wanted) * shape_->packetBytes;
    packets_.resize(bytes);
    const size_t got = readHexText(*machine_.currentFile().file->stream, packets_.data(), bytes);
    packetCount_ = got / shape_->packetBytes;
    partial_ = got % shape_->packetBytes;
    next_ = 0;
    ended_ = got < bytes;
    return true;
}

// Runs and colour map indices: a batch of packets at a time, each expanded into the row.
size_t PacketSource::fillPackets(uint8_t* out, size_t count, Object* chunk, uint32_t* used) {
    const Shape& s = *shape_;
    const size_t pb = s.packetBytes;
    size_t done = 0;
    size_t from = next_;
    int64_t steps = 0;
    while (done < count) {
        if (next_ == packetCount_) {
            leave(from, next_);
            if (!refill()) {
                machine_.step(steps);
                handOff(packets_.data() + next_ * pb, partial_);
                return done;
            }
            from = 0;
            continue;
        }
        const uint8_t* packet = packets_.data() + next_ * pb;
        if (s.palette && size_t{packet[0]} * 3 + 3 > s.colormap.length)
            refuse(); // getinterval's rangecheck
        const uint8_t* colour = colourOf(packet);
        const size_t bytes = runBytes(packet);
        steps += s.callSteps + static_cast<int64_t>(bytes / 3) * s.pixelSteps;
        const size_t take = std::min(bytes, count - done);
        repeat(out + done, colour, take);
        ++next_;
        remaining_ -= static_cast<int64_t>(bytes);
        done += take;
        if (take < bytes) {
            // The rest of the run stays in the procedure's string for the next row.
            leave(from, next_);
            from = next_;
            *chunk = s.pixels;
            chunk->length = static_cast<uint32_t>(bytes);
            *used = static_cast<uint32_t>(take);
        }
    }
    leave(from, next_);
    machine_.step(steps);
    return done;
}

const uint8_t* PacketSource::colourOf(const uint8_t* packet) const {
    return shape_->palette ? shape_->colormap.stringData() + size_t{packet[0]} * 3 : packet;
}

size_t PacketSource::runBytes(const uint8_t* packet) const {
    return 3 * (shape_->runs ? size_t{packet[shape_->packetBytes - 1]} + 1 : 1);
}

void PacketSource::leaveColour(const uint8_t* colour) {
    std::memcpy(shape_->colorPacket.stringData(), colour, 3);
    std::memcpy(shape_->pixels.stringData(), colour, 3);
    machine_.define(shape_->dict, shape_->numberPixels, Object::makeInteger(3));
}

// Leaves the strings and definitions as the calls of packets [from, to) of the batch leave
// them after those before: each call fills the start of pixels, so a later one covers what
// an earlier one left up to its own length.
void PacketSource::leave(size_t from, size_t to) {
    if (from == to)
        return;
    const Shape& s = *shape_;
    const size_t pb = s.packetBytes;
    uint8_t* const pixels = s.pixels.stringData();
    size_t covered = 0;
    for (size_t i = to; i-- > from && covered < kLongestRun;) {
        const uint8_t* packet = packets_.data() + i * pb;
        const size_t bytes = runBytes(packet);
        if (bytes > covered) {
            repeat(pixels + covered, colourOf(packet), bytes - covered);
            covered = bytes;
        }
    }
    const uint8_t* last = packets_.data() + (to - 1) * pb;
    if (s.palette) {
        s.byte.stringData()[0] = last[pb - 1];
        Object colour = s.colormap;
        colour.offset += static_cast<uint32_t>(last[0]) * 3;
        colour.length = 3;
        machine_.define(s.dict, s.offset, Object::makeInteger(int64_t{last[0]} * 3));
        machine_.define(s.dict, s.colorPacketName, colour);
    } else {
        std::memcpy(s.colorPacket.stringData(), last, 3);
        if (s.runs)
            s.byte.stringData()[0] = last[3];
    }
    machine_.define(s.dict, s.numberPixels,
                    Object::makeInteger(static_cast<int64_t>(runBytes(last))));
}

// The data ended inside a packet: its colour bytes read so far go where the call reads
// them; the evaluator makes that call again, reading nothing more, and every later one.
void PacketSource::handOff(const uint8_t* partial, size_t bytes) {
    if (!shape_->palette)
        std::memcpy(shape_->colorPacket.stringData(), partial, std::min<size_t>(bytes, 3));
    handedOff_ = true;
}
