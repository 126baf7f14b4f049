// The evaluator's core: stacks, execution, budgets and the document comments it reads.
#include "filters/raster/ps_machine.h"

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
constexpr int32_t kMaxProcedureDepth = 300;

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

void Machine::onComment(const std::string& line) {
    // Only the header's box counts: the first one, before the program draws anything.
    if (imageCalls_ > 0 || bodyStarted_)
        return;
    const char* text = line.c_str();
    const bool hires = std::strncmp(text, "%HiResBoundingBox:", 18) == 0;
    if (!hires && std::strncmp(text, "%BoundingBox:", 13) != 0)
        return;
    if (box_.known && !hires)
        return;
    double v[4];
    const char* p = text + (hires ? 18 : 13);
    for (double& value : v) {
        char* stop = nullptr;
        value = std::strtod(p, &stop);
        if (stop == p)
            return; // "(atend)" or damaged: the box stays unknown
        p = stop;
    }
    box_ = BoundingBox{true, v[0], v[1], v[2], v[3]};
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
