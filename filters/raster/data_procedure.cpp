// Recognising data procedures that only read: the procedure is run on an abstract stack of
// what each item leaves (the current file, a string, a filled string, a boolean), resolving
// names as execution would; any other item or operator means it is not one.
#include "filters/raster/data_procedure.h"

#include <string_view>
#include <vector>

#include "filters/raster/hex_text.h"

namespace {

// Procedures inside procedures that the recognition follows.
constexpr int32_t kMaxNesting = 4;

// Filled is kept apart from String so that a read's result is never accepted as the operand of
// another read.
enum class Value { File, String, Filled, Boolean };

struct Abstract {
    Value value;
    Object string; // for String and Filled
};

// Simulates a procedure without touching the file. For "{currentfile buf readhexstring pop}" the
// stack goes File; File, String; Filled, Boolean; Filled, in 4 steps at depth 1.
struct Recognition {
    Machine& machine;
    std::vector<Abstract> stack;
    std::optional<DataRead> read;
    int64_t steps = 0;
    int32_t depth = 0;
    uint32_t currentfile, exch, pop, readhexstring, readstring;

    // Compares operators, not names, so a file's own definition of "pop" is followed to whatever
    // it really does.
    bool isOperator(const Object& o, uint32_t op) const {
        return o.type == Type::Operator && o.op == op;
    }

    // Follows one operator; false for one that is not a plain read's.
    bool apply(const Object& op) {
        if (isOperator(op, currentfile)) {
            stack.push_back({Value::File, Object()});
            return true;
        }
        if (isOperator(op, exch)) {
            if (stack.size() < 2)
                return false;
            std::swap(stack[stack.size() - 1], stack[stack.size() - 2]);
            return true;
        }
        if (isOperator(op, pop)) {
            if (stack.empty())
                return false;
            stack.pop_back();
            return true;
        }
        const bool hex = isOperator(op, readhexstring);
        if (!hex && !isOperator(op, readstring))
            return false;
        // One read per call, with the string on top and the file beneath it, as the operator takes
        // its operands.
        if (read || stack.size() < 2 || stack.back().value != Value::String ||
            stack[stack.size() - 2].value != Value::File)
            return false;
        // Copied first, because the resize destroys the entry that holds it.
        const Object string = stack.back().string;
        stack.resize(stack.size() - 2);
        stack.push_back({Value::Filled, string});
        stack.push_back({Value::Boolean, Object()});
        read = DataRead{hex, string, 0, 0};
        return true;
    }

    // Runs the items as Machine::runProcedure would, counting its steps.
    bool run(const Object& proc, int32_t nesting) {
        // The outer procedure is level 1, so a fifth level is refused; this also ends the
        // recursion of a procedure that calls itself.
        if (nesting > kMaxNesting)
            return false;
        depth = std::max(depth, nesting);
        for (uint32_t i = 0; i < proc.length; ++i) {
            const Object& item = proc.arrayData()[i];
            // A name that leads to a procedure counts once itself, then its items count too:
            // "{rpicstr readstring}" over a four-item definition makes 2 + 4 = 6 steps at depth 2.
            ++steps;
            if (item.type == Type::Operator) {
                if (!apply(item))
                    return false;
                continue;
            }
            if (item.type == Type::String && !item.executable) {
                stack.push_back({Value::String, item});
                continue;
            }
            // Numbers, literal names and procedure bodies written in place are all turned down
            // here.
            if (item.type != Type::Name || !item.executable)
                return false;
            const std::optional<Object> value = machine.find(item.name);
            if (!value)
                return false;
            if (value->type == Type::Operator) {
                if (!apply(*value))
                    return false;
            } else if (value->isProcedure()) {
                // The nested run works on the same stack, so it can take operands its caller
                // pushed.
                if (!run(*value, nesting + 1))
                    return false;
            } else if (value->type == Type::String && !value->executable) {
                stack.push_back({Value::String, *value});
            } else {
                return false;
            }
        }
        return true;
    }
};

// Reads the call's bytes from the current file into out.
size_t readCall(Machine& machine, const DataRead& read, uint8_t* out, bool charge) {
    const Object file = machine.currentFile();
    if (file.file->closed)
        refuse();
    // The procedures are not really entered, so the nesting they would have needed is checked
    // here.
    machine.checkProcedureDepth(read.depth);
    // One more step for each full 256 bytes of the string: 6 steps and 1000 bytes cost 6 + 3 = 9.
    // skipHexLayout passes false because it charges all remaining calls at once.
    if (charge)
        machine.step(read.steps + read.string.length / 256);
    ByteStream& in = *file.file->stream;
    return read.hex ? readHexText(in, out, read.string.length) : in.read(out, read.string.length);
}

} // namespace

std::optional<DataRead> recogniseDataRead(Machine& machine, const Object& procedure) {
    if (!procedure.isProcedure())
        return std::nullopt;
    Recognition r{machine, {}, std::nullopt, 0, 0, 0, 0, 0, 0, 0};
    const auto op = [&](std::string_view name) { return machine.systemOperator(name); };
    r.currentfile = op("currentfile");
    r.exch = op("exch");
    r.pop = op("pop");
    r.readhexstring = op("readhexstring");
    r.readstring = op("readstring");
    // Exactly the filled string must remain: without the final pop the Boolean makes two entries,
    // and "exch pop" would leave the Boolean instead. An empty string is refused, so an accepted
    // read has room for at least one byte.
    if (!r.run(procedure, 1) || !r.read || r.stack.size() != 1 ||
        r.stack[0].value != Value::Filled || r.read->string.length == 0)
        return std::nullopt;
    r.read->steps = r.steps;
    r.read->depth = r.depth;
    return r.read;
}

Object callDataRead(Machine& machine, const DataRead& read, bool charge) {
    Object filled = read.string;
    // Only the copy is shortened; read.string keeps its full length for the next call.
    filled.length =
        static_cast<uint32_t>(readCall(machine, read, read.string.stringData(), charge));
    return filled;
}

// Always charges the steps, and leaves the string's own bytes as they were.
size_t callDataReadInto(Machine& machine, const DataRead& read, uint8_t* out) {
    return readCall(machine, read, out, true);
}
