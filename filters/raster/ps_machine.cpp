// The evaluator's core: stacks, execution, budgets and the document comments it reads.
#include "filters/raster/ps_machine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Budgets: a program may run this many steps per byte of input, beyond a fixed allowance,
// and hold this much memory in strings, arrays and dictionaries. The writers' prologs take a
// few thousand steps and their per-pixel procedures a dozen per byte of data; the allowance
// keeps a program that only loops to a fraction of a second.
constexpr int64_t kStepsPerByte = 64;
constexpr int64_t kStepAllowance = 1'000'000;
constexpr int64_t kMemoryLimit = int64_t{64} << 20;
constexpr size_t kMaxOperands = 100'000;

} // namespace

Matrix multiply(const Matrix& m, const Matrix& n) {
    return Matrix{m.a * n.a + m.b * n.c, m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
                  m.c * n.b + m.d * n.d, m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

bool invert(const Matrix& m, Matrix* out) {
    const double det = m.a * m.d - m.b * m.c;
    if (det == 0 || !std::isfinite(det))
        return false;
    out->a = m.d / det;
    out->b = -m.b / det;
    out->c = -m.c / det;
    out->d = m.a / det;
    out->e = (m.c * m.f - m.d * m.e) / det;
    out->f = (m.b * m.e - m.a * m.f) / det;
    return true;
}

int32_t componentsOf(const ColourSpace& space) {
    switch (space.family) {
    case ColourFamily::Gray:
    case ColourFamily::Indexed:
        return 1;
    case ColourFamily::Rgb:
        return 3;
    case ColourFamily::Cmyk:
        return 4;
    }
    return 1;
}

Machine::Machine(std::shared_ptr<KernelFileStream> input, int64_t inputLength,
                 ImageHandler& handler)
    : handler_(handler), memory_(kMemoryLimit), input_(std::move(input)),
      scanner_(
          *input_, memory_, names_, [this](uint32_t name) { return lookup(name); },
          [this](const std::string& line) { onComment(line); }) {
    stepLimit_ = kStepAllowance + kStepsPerByte * inputLength;
    Object system = memory_.newDict(400);
    Object user = memory_.newDict(200);
    system_ = system.dict;
    user_ = user.dict;
    currentFile_ = std::make_shared<FileBody>();
    currentFile_->stream = input_;
    currentFile_->isCurrentFile = true;
    registerOperators(*this, system_);
    dictionaries_ = {system_, user_};
}

Machine::~Machine() = default;

namespace {

enum class BoxComment { None, Box, HiResBox, AtEnd };

// A %%BoundingBox or %%HiResBoundingBox comment, from its second '%': which box it gives and
// its four numbers; AtEnd for "(atend)", None for another comment or a damaged box.
BoxComment readBoxComment(const char* text, BoundingBox* box) {
    const bool hires = std::strncmp(text, "%HiResBoundingBox:", 18) == 0;
    if (!hires && std::strncmp(text, "%BoundingBox:", 13) != 0)
        return BoxComment::None;
    const char* p = text + (hires ? 18 : 13);
    while (*p == ' ' || *p == '\t')
        ++p;
    if (std::strncmp(p, "(atend)", 7) == 0)
        return BoxComment::AtEnd;
    double v[4];
    for (double& value : v) {
        char* stop = nullptr;
        value = std::strtod(p, &stop);
        if (stop == p)
            return BoxComment::None;
        p = stop;
    }
    *box = BoundingBox{true, v[0], v[1], v[2], v[3]};
    return hires ? BoxComment::HiResBox : BoxComment::Box;
}

// Bytes at the end of the file in which a trailer's box is looked for.
constexpr size_t kTrailerBytes = 64 * 1024;

} // namespace

void Machine::onComment(const std::string& line) {
    const char* text = line.c_str();
    if (std::strncmp(text, "%BeginData:", 11) == 0) {
        noteAnnouncedData(text + 11);
        return;
    }
    // Only the header's box counts: the first one, before the program draws anything; a
    // high-resolution one takes its place.
    if (imageCalls_ > 0 || bodyStarted_)
        return;
    BoundingBox box;
    switch (readBoxComment(text, &box)) {
    case BoxComment::None:
        return;
    case BoxComment::AtEnd:
        boxAtEnd_ = boxAtEnd_ || !box_.known;
        return;
    case BoxComment::Box:
        if (!box_.known)
            box_ = box;
        return;
    case BoxComment::HiResBox:
        box_ = box;
        return;
    }
}

const BoundingBox& Machine::boundingBox() {
    if (!box_.known && boxAtEnd_) {
        boxAtEnd_ = false;
        readTrailerBox();
    }
    return box_;
}

// The box that a header's "(atend)" defers: in the comments after the last %%Trailer line.
void Machine::readTrailerBox() {
    const int64_t length = input_->length();
    const int64_t from = std::max<int64_t>(0, length - static_cast<int64_t>(kTrailerBytes));
    std::string tail(static_cast<size_t>(length - from), '\0');
    tail.resize(input_->peekAt(from, reinterpret_cast<uint8_t*>(tail.data()), tail.size()));
    const auto startsLine = [&](size_t at) {
        return at > 0 ? tail[at - 1] == '\n' || tail[at - 1] == '\r' : from == 0;
    };
    size_t at = tail.rfind("%%Trailer");
    while (at != std::string::npos && !startsLine(at))
        at = at == 0 ? std::string::npos : tail.rfind("%%Trailer", at - 1);
    BoundingBox found;
    // The trailer's comments, up to the first line that is not one.
    while (at != std::string::npos) {
        const size_t end = std::min(tail.find_first_of("\r\n", at), tail.size());
        const std::string line = tail.substr(at, end - at);
        if (line.empty() || line[0] != '%')
            break;
        BoundingBox box;
        const BoxComment kind = readBoxComment(line.c_str() + 1, &box);
        if (kind == BoxComment::HiResBox || (kind == BoxComment::Box && !found.known))
            found = box;
        at = tail.find_first_not_of("\r\n", end);
    }
    box_ = found;
}

// "%%BeginData: count [type [Bytes|Lines]]": count bytes from the next line on. The comment
// is only a hint: the probe skips the data by it, and the load, which decodes the data, does
// not use it.
void Machine::noteAnnouncedData(const char* text) {
    char* stop = nullptr;
    const long long count = std::strtoll(text, &stop, 10);
    announced_ = AnnouncedData{};
    if (stop == text || count < 0 || std::strstr(stop, "Lines") != nullptr)
        return;
    // The scanner stands on the comment's line end.
    const int64_t lineEnd = input_->position();
    uint8_t end[2] = {0, 0};
    const size_t got = input_->peekAt(lineEnd, end, 2);
    const int64_t start = lineEnd + (got == 2 && end[0] == '\r' && end[1] == '\n' ? 2 : 1);
    announced_ = AnnouncedData{start, count};
}

void Machine::run() {
    Object token;
    while (!stopped_ && scanner_.next(&token)) {
        bodyStarted_ = true;
        if (token.type == Type::Name && token.executable)
            execute(token);
        else
            push(token);
    }
}

void Machine::step(int64_t count) {
    steps_ += count;
    if (steps_ > stepLimit_)
        refuse();
}

void Machine::push(const Object& o) {
    if (operands_.size() >= kMaxOperands)
        refuse();
    operands_.push_back(o);
}

bool Machine::operandRoom(size_t count) const {
    return kMaxOperands - operands_.size() >= count;
}

Object Machine::pop() {
    if (operands_.empty())
        refuse();
    Object o = operands_.back();
    operands_.pop_back();
    return o;
}

Object& Machine::top(size_t fromTop) {
    if (operands_.size() <= fromTop)
        refuse();
    return operands_[operands_.size() - 1 - fromTop];
}

double Machine::popNumber() {
    const Object o = pop();
    if (!o.isNumber())
        refuse();
    return o.number();
}

int64_t Machine::popInteger() {
    const Object o = pop();
    if (o.type != Type::Integer)
        refuse();
    return o.integer;
}

bool Machine::popBoolean() {
    const Object o = pop();
    if (o.type != Type::Boolean)
        refuse();
    return o.boolean;
}

Object Machine::popType(Type type) {
    const Object o = pop();
    if (o.type != type)
        refuse();
    return o;
}

Object Machine::popProcedure() {
    const Object o = pop();
    if (!o.isProcedure())
        refuse();
    return o;
}

Object Machine::popStringOrArray() {
    const Object o = pop();
    if (o.type != Type::String && o.type != Type::Array)
        refuse();
    return o;
}

std::optional<Object> Machine::find(uint32_t name) const {
    for (auto it = dictionaries_.rbegin(); it != dictionaries_.rend(); ++it) {
        const auto found = (*it)->entries.find(name);
        if (found != (*it)->entries.end())
            return found->second;
    }
    return std::nullopt;
}

Object Machine::lookup(uint32_t name) {
    const std::optional<Object> found = find(name);
    if (!found)
        refuse(); // an operator outside the subset, or a name the program never defined
    return *found;
}

DictBody* Machine::where(uint32_t name) const {
    for (auto it = dictionaries_.rbegin(); it != dictionaries_.rend(); ++it)
        if ((*it)->entries.count(name) != 0)
            return *it;
    return nullptr;
}

uint32_t Machine::nameOf(const Object& key) {
    if (key.type == Type::Name)
        return key.name;
    if (key.type == Type::String)
        return names_.intern(
            std::string_view(reinterpret_cast<const char*>(key.stringData()), key.length));
    refuse();
}

void Machine::define(DictBody* dict, const Object& key, const Object& value) {
    if (dict == system_)
        refuse(); // systemdict is read-only
    const uint32_t name = nameOf(key);
    auto [slot, added] = dict->entries.try_emplace(name, value);
    if (!added)
        slot->second = value;
    else
        memory_.charge(48);
    ++definitionsSinceSave_;
}

void Machine::execute(const Object& o) {
    step();
    switch (o.type) {
    case Type::Name: {
        if (!o.executable) {
            push(o);
            return;
        }
        const Object value = lookup(o.name);
        if (value.type == Type::Operator)
            callOperator(*this, value.op);
        else if (value.isProcedure())
            runProcedure(value);
        else if (value.type == Type::Name && value.executable)
            executeNested(value); // a name bound to a name: as deep as a procedure
        else if (value.executable && value.type != Type::String && value.type != Type::File)
            push(value); // null and the like execute to themselves
        else if (value.executable)
            refuse();
        else
            push(value);
        return;
    }
    case Type::Operator:
        callOperator(*this, o.op);
        return;
    case Type::Array:
        if (o.executable) {
            runProcedure(o);
            return;
        }
        push(o);
        return;
    case Type::String:
    case Type::File:
        if (o.executable)
            refuse(); // executing text as a program: not in the subset
        push(o);
        return;
    default:
        push(o);
        return;
    }
}

namespace {

// Counts one level of nested execution while it lasts.
class DepthGuard {
  public:
    explicit DepthGuard(int32_t& depth) : depth_(depth) {
        if (++depth_ > kMaxProcedureDepth) {
            --depth_;
            refuse();
        }
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    int32_t& depth_;
};

} // namespace

void Machine::executeNested(const Object& o) {
    const DepthGuard guard(procedureDepth_);
    execute(o);
}

void Machine::runProcedure(const Object& proc) {
    const DepthGuard guard(procedureDepth_);
    for (uint32_t i = 0; i < proc.length; ++i) {
        const Object& item = proc.arrayData()[i];
        // Procedures inside a procedure are pushed, not run; names and operators run.
        if ((item.type == Type::Name && item.executable) || item.type == Type::Operator) {
            execute(item);
        } else {
            step();
            push(item);
        }
        if (stopped_)
            return;
    }
}

Object Machine::callForString(const Object& procedure) {
    const size_t before = operands_.size();
    runProcedure(procedure);
    if (operands_.size() != before + 1)
        refuse(); // a data procedure must leave exactly one string
    return popType(Type::String);
}

void Machine::checkProcedureDepth(int32_t depth) const {
    if (procedureDepth_ + depth > kMaxProcedureDepth)
        refuse();
}

uint32_t Machine::systemOperator(std::string_view name) {
    const auto found = system_->entries.find(names_.intern(name));
    if (found == system_->entries.end() || found->second.type != Type::Operator)
        return UINT32_MAX;
    return found->second.op;
}

Object Machine::currentFile() {
    Object o;
    o.type = Type::File;
    o.file = currentFile_.get();
    return o;
}

std::shared_ptr<FileBody> Machine::fileOwner(const FileBody* body) const {
    if (body == currentFile_.get())
        return currentFile_;
    return memory_.fileOwner(body);
}

Object Machine::systemDict() const {
    Object o;
    o.type = Type::Dictionary;
    o.dict = system_;
    return o;
}

Object Machine::userDict() const {
    Object o;
    o.type = Type::Dictionary;
    o.dict = user_;
    return o;
}
