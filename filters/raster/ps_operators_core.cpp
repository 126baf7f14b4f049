// Operators of the language itself: stack, arithmetic, relations, control, dictionaries,
// arrays and strings. They behave as the language defines; an operand of a type or range they
// do not take refuses the file rather than raising a PostScript error, since a program that
// errs is not one whose picture the filter can vouch for.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/raster/ps_operators.h"

namespace {

using M = Machine;

// Every real computed by the arithmetic operators passes through here, so an infinity or a NaN
// refuses the file at once and cannot reach a matrix or a comparison later.
Object number(double v) {
    if (!std::isfinite(v))
        refuse();
    return Object::makeReal(v);
}

// Integer arithmetic that overflows 32 bits gives a real, as the language says.
Object integerOrReal(int64_t v) {
    // Callers work in 64 bits and bring the result here to be narrowed. 2147483647 1 add arrives
    // as 2147483648, is out of range and becomes a real; 2 3 add stays the integer 5.
    if (v >= INT32_MIN && v <= INT32_MAX)
        return Object::makeInteger(v);
    return Object::makeReal(static_cast<double>(v));
}

// The second operand is on top of the stack, so b is popped before a; swapping the two pops would
// turn 5 3 sub into -2.
void arith(M& m, char op) {
    const Object b = m.pop();
    const Object a = m.pop();
    if (!a.isNumber() || !b.isNumber())
        refuse();
    // Division is kept out of the integer branch because div gives a real even for two integers: 6
    // 3 div is 2.0, and 7 2 div is 3.5 rather than 3.
    if (a.type == Type::Integer && b.type == Type::Integer && op != '/') {
        const int64_t x = a.integer, y = b.integer;
        // Two 32-bit operands cannot overflow a 64-bit sum, difference or product. 100000 100000
        // mul is 10000000000 here, which integerOrReal then turns into a real.
        m.push(integerOrReal(op == '+' ? x + y : op == '-' ? x - y : x * y));
        return;
    }
    const double x = a.number(), y = b.number();
    // Tested before dividing, for integer and real operands alike, since integers with '/' also
    // come down this path.
    if (op == '/' && y == 0)
        refuse();
    m.push(number(op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y));
}

void opAdd(M& m) {
    arith(m, '+');
}
void opSub(M& m) {
    arith(m, '-');
}
void opMul(M& m) {
    arith(m, '*');
}
void opDiv(M& m) {
    arith(m, '/');
}

// Both operands must be integers. C++ division drops the fraction toward zero, as idiv does: -7 2
// idiv gives -3, not -4.
void opIdiv(M& m) {
    const int64_t b = m.popInteger();
    const int64_t a = m.popInteger();
    if (b == 0)
        refuse();
    // The division is done in 64 bits, where -2147483648 divided by -1 is the plain value
    // 2147483648; in 32 bits it would overflow.
    m.push(integerOrReal(a / b));
}
void opMod(M& m) {
    const int64_t b = m.popInteger();
    const int64_t a = m.popInteger();
    if (b == 0)
        refuse();
    // The remainder takes the sign of the dividend, as mod does: -5 3 mod gives -2, and 5 -3 mod
    // gives 2.
    m.push(Object::makeInteger(a % b));
}
// An integer stays an integer unless its negation leaves 32 bits: -2147483648 neg becomes the real
// 2147483648.
void opNeg(M& m) {
    const Object a = m.pop();
    if (a.type == Type::Integer)
        m.push(integerOrReal(-a.integer));
    else if (a.type == Type::Real)
        m.push(number(-a.real));
    else
        refuse();
}
void opAbs(M& m) {
    const Object a = m.pop();
    if (a.type == Type::Integer)
        m.push(integerOrReal(a.integer < 0 ? -a.integer : a.integer));
    else if (a.type == Type::Real)
        m.push(number(std::fabs(a.real)));
    else
        refuse();
}
// Shared by round, floor, ceiling and truncate. The operand's type is kept: an integer comes back
// untouched and a real stays a real, so 3.7 floor is 3.0 and not the integer 3. cvi is the
// operator that changes the type.
void rounding(M& m, double (*f)(double)) {
    const Object a = m.pop();
    if (a.type == Type::Integer)
        m.push(a);
    else if (a.type == Type::Real)
        m.push(number(f(a.real)));
    else
        refuse();
}
// Halves go up, toward positive infinity, as round requires: 2.5 gives 3 and -2.5 gives -2.
// std::round would take -2.5 to -3.
double roundHalfUp(double v) {
    return std::floor(v + 0.5);
}
void opRound(M& m) {
    rounding(m, roundHalfUp);
}
void opFloor(M& m) {
    // A lambda fixes the double overload; std::floor by itself is an overloaded name.
    rounding(m, [](double v) { return std::floor(v); });
}
void opCeiling(M& m) {
    rounding(m, [](double v) { return std::ceil(v); });
}
void opTruncate(M& m) {
    rounding(m, [](double v) { return std::trunc(v); });
}
void opCvi(M& m) {
    // The fraction is dropped before the range is tested, so 2147483647.9 is accepted and becomes
    // 2147483647, while 2147483648.0 is refused.
    const double v = std::trunc(m.popNumber());
    if (v < INT32_MIN || v > INT32_MAX)
        refuse();
    m.push(Object::makeInteger(static_cast<int64_t>(v)));
}
void opCvr(M& m) {
    m.push(number(m.popNumber()));
}

// A positive shift goes left and a negative one right. The value is handled as 32 unsigned bits,
// so zeros come in at both ends: -8 -1 bitshift gives 2147483644.
void opBitshift(M& m) {
    const int64_t shift = m.popInteger();
    const auto value = static_cast<uint32_t>(m.popInteger());
    // Shifts of 32 places or more keep this 0. C++ leaves such a shift of a 32-bit value
    // undefined, so they must not reach the operators below.
    uint32_t r = 0;
    if (shift >= 0 && shift < 32)
        r = value << shift;
    else if (shift < 0 && shift > -32)
        r = value >> -shift;
    // The cast through int32_t brings the sign back: 1 31 bitshift gives -2147483648 rather than
    // 2147483648.
    m.push(Object::makeInteger(static_cast<int32_t>(r)));
}

// Two booleans are combined logically and two integers bit by bit: 5 3 xor is 6. A boolean with an
// integer is refused.
void logic(M& m, char op) {
    const Object b = m.pop();
    const Object a = m.pop();
    if (a.type == Type::Boolean && b.type == Type::Boolean) {
        m.push(Object::makeBoolean(op == '&'   ? a.boolean && b.boolean
                                   : op == '|' ? a.boolean || b.boolean
                                               : a.boolean != b.boolean));
    } else if (a.type == Type::Integer && b.type == Type::Integer) {
        m.push(Object::makeInteger(op == '&'   ? a.integer & b.integer
                                   : op == '|' ? a.integer | b.integer
                                               : a.integer ^ b.integer));
    } else {
        refuse();
    }
}
void opAnd(M& m) {
    logic(m, '&');
}
void opOr(M& m) {
    logic(m, '|');
}
void opXor(M& m) {
    logic(m, '^');
}
// For an integer all the bits are inverted, so 5 not gives -6.
void opNot(M& m) {
    const Object a = m.pop();
    if (a.type == Type::Boolean)
        m.push(Object::makeBoolean(!a.boolean));
    else if (a.type == Type::Integer)
        m.push(Object::makeInteger(~a.integer));
    else
        refuse();
}

void opEq(M& m) {
    const Object b = m.pop();
    const Object a = m.pop();
    m.push(Object::makeBoolean(objectsEqual(m, a, b)));
}
void opNe(M& m) {
    const Object b = m.pop();
    const Object a = m.pop();
    m.push(Object::makeBoolean(!objectsEqual(m, a, b)));
}
// Reduces both operands to an order of -1, 0 or 1, then answers the relation that want selects.
// Numbers compare with numbers and strings with strings; names are not ordered, though eq accepts
// them.
void compare(M& m, int want) {
    const Object b = m.pop();
    const Object a = m.pop();
    int order = 0;
    if (a.isNumber() && b.isNumber()) {
        order = a.number() < b.number() ? -1 : a.number() > b.number() ? 1 : 0;
    } else if (a.type == Type::String && b.type == Type::String) {
        // The common prefix is compared first, as unsigned bytes. When it is equal the shorter
        // string comes first: (ab) is less than (abc).
        const int c = std::memcmp(a.stringData(), b.stringData(), std::min(a.length, b.length));
        order = c != 0 ? c : a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
        order = order < 0 ? -1 : order > 0 ? 1 : 0;
    } else {
        refuse();
    }
    bool result = false;
    switch (want) {
    case 0: // gt
        result = order > 0;
        break;
    case 1: // ge
        result = order >= 0;
        break;
    case 2: // lt
        result = order < 0;
        break;
    default: // le
        result = order <= 0;
        break;
    }
    m.push(Object::makeBoolean(result));
}
void opGt(M& m) {
    compare(m, 0);
}
void opGe(M& m) {
    compare(m, 1);
}
void opLt(M& m) {
    compare(m, 2);
}
void opLe(M& m) {
    compare(m, 3);
}

// ---- stack ----------------------------------------------------------------------------------

void opPop(M& m) {
    (void)m.pop();
}
// Swaps in place through the references that top returns, so the depth does not change.
void opExch(M& m) {
    std::swap(m.top(0), m.top(1));
}
void opDup(M& m) {
    m.push(m.top());
}
// Two operators under one name: an integer on top duplicates that many operands, while anything
// else must be a pair of strings or of arrays.
void opCopy(M& m) {
    if (m.top().type == Type::Integer) {
        // The count itself is popped before depth is read, so it is not taken for one of the
        // operands to copy.
        const int64_t n = m.popInteger();
        if (n < 0 || static_cast<size_t>(n) > m.depth())
            refuse();
        m.step(n);
        // An index into the stack stays right while the pushes below make the stack grow. With a b
        // c and a count of 2, start is 1 and the result is a b c b c.
        const size_t start = m.depth() - static_cast<size_t>(n);
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            m.push(m.operands_[start + i]);
        return;
    }
    // string1 string2 copy, array1 array2 copy: the first into the start of the second.
    const Object to = m.popStringOrArray();
    const Object from = m.popStringOrArray();
    // The target may be longer than the source but not shorter, and the two types must agree.
    if (from.type != to.type || from.length > to.length)
        refuse();
    // The work is charged to the budget by length, one step for each 64 elements and one more, so
    // that an empty copy also costs something.
    m.step(from.length / 64 + 1);
    if (from.type == Type::String)
        std::memmove(to.stringData(), from.stringData(), from.length);
    else
        std::copy(from.arrayData(), from.arrayData() + from.length, to.arrayData());
    // What is pushed is the part of the target that was filled, over the same storage. Copying 3
    // bytes into a string of 10 pushes a string of 3.
    Object result = to;
    result.length = from.length;
    m.push(result);
}
// 0 index is the same as dup. A negative n has to be refused before the cast, which would turn it
// into a huge unsigned position.
void opIndex(M& m) {
    const int64_t n = m.popInteger();
    if (n < 0)
        refuse();
    m.push(m.top(static_cast<size_t>(n)));
}
void opRoll(M& m) {
    const int64_t j = m.popInteger();
    const int64_t n = m.popInteger();
    if (n < 0 || static_cast<size_t>(n) > m.depth())
        refuse();
    if (n == 0)
        return;
    m.step(n);
    // Brings j into 0 to n-1 whatever its sign or size; C++ leaves a negative remainder for a
    // negative j. With n 3 and j -1 this is (-1 + 3) % 3 = 2.
    const int64_t shift = ((j % n) + n) % n;
    auto first = m.operands_.end() - n;
    // The top shift operands move below the other n - shift ones. a b c 3 1 roll has shift 1 and
    // gives c a b; a shift of 0 leaves the order alone.
    std::rotate(first, m.operands_.end() - shift, m.operands_.end());
}
void opClear(M& m) {
    m.operands_.clear();
}
void opCount(M& m) {
    m.push(Object::makeInteger(static_cast<int64_t>(m.depth())));
}
void opMark(M& m) {
    m.push(Object::makeMark());
}
// Finds the topmost mark and returns its index from the bottom. Taking the topmost one lets arrays
// and dictionaries nest: the inner closing bracket meets its own mark first. A stack without a
// mark refuses the file.
size_t markPosition(M& m) {
    // i runs one above the index it tests, so the unsigned counter stops at 0 instead of wrapping.
    for (size_t i = m.depth(); i > 0; --i)
        if (m.operands_[i - 1].type == Type::Mark)
            return i - 1;
    refuse();
}
void opClearToMark(M& m) {
    // Cutting the stack at the mark's own index removes the mark along with what is above it.
    m.operands_.resize(markPosition(m));
}
void opCountToMark(M& m) {
    // The 1 leaves the mark itself out: with depth 5 and the mark at index 1, three operands lie
    // above it.
    m.push(Object::makeInteger(static_cast<int64_t>(m.depth() - markPosition(m) - 1)));
}

// ---- control --------------------------------------------------------------------------------

void opExec(M& m) {
    m.execute(m.pop());
}
void opIf(M& m) {
    // The procedure and the boolean are both off the stack before the procedure runs, so it finds
    // the program's own operands on top.
    const Object proc = m.popProcedure();
    if (m.popBoolean())
        m.runProcedure(proc);
}
void opIfelse(M& m) {
    const Object otherwise = m.popProcedure();
    const Object then = m.popProcedure();
    m.runProcedure(m.popBoolean() ? then : otherwise);
}
// The exception unwinds through whatever procedures and conditionals lie between here and the
// innermost loop, where loopBody catches it.
void opExit(M&) {
    throw LoopExit{};
}

// Runs a whole loop and ends it quietly on exit. The try encloses the loop and not one round, so
// exit leaves the loop instead of starting the next round. Other exceptions pass through, and
// operands pushed before the exit stay on the stack.
template <typename Body> void loopBody(Body&& body) {
    try {
        body();
    } catch (const LoopExit&) {
    }
}

// Pushes the control value before each round and leaves it for the procedure to consume. The limit
// is tested before the round, so 1 1 0 {} for does nothing, and 3 -1 1 {} for leaves 3 2 1.
void opFor(M& m) {
    const Object proc = m.popProcedure();
    const Object limit = m.pop();
    const Object increment = m.pop();
    const Object initial = m.pop();
    if (!limit.isNumber() || !increment.isNumber() || !initial.isNumber())
        refuse();
    // One real among the three makes the whole loop count in reals, and the procedure then
    // receives reals.
    const bool integers = initial.type == Type::Integer && increment.type == Type::Integer &&
                          limit.type == Type::Integer;
    loopBody([&] {
        if (integers) {
            const int64_t inc = increment.integer;
            // The counter has 64 bits, so with a limit of 2147483647 it can step to 2147483648 and
            // end the loop instead of wrapping round.
            for (int64_t i = initial.integer; inc >= 0 ? i <= limit.integer : i >= limit.integer;
                 i += inc) {
                m.step();
                m.push(Object::makeInteger(i));
                m.runProcedure(proc);
                if (inc == 0)
                    m.step(1000); // an endless loop ends on the budget
            }
        } else {
            const double inc = increment.number();
            // The value is built up by repeated addition: 0 0.25 1 gives five rounds, since 0.25
            // is exact in binary. A step such as 0.1 gathers rounding errors, which can decide
            // whether the limit itself is reached.
            for (double v = initial.number(); inc >= 0 ? v <= limit.number() : v >= limit.number();
                 v += inc) {
                m.step();
                m.push(number(v));
                m.runProcedure(proc);
                if (inc == 0)
                    m.step(1000);
            }
        }
    });
}
void opRepeat(M& m) {
    const Object proc = m.popProcedure();
    const int64_t n = m.popInteger();
    if (n < 0)
        refuse();
    loopBody([&] {
        for (int64_t i = 0; i < n; ++i) {
            // Charged per round, so that repeating an empty procedure also uses up the budget.
            m.step();
            m.runProcedure(proc);
        }
    });
}
void opLoop(M& m) {
    const Object proc = m.popProcedure();
    loopBody([&] {
        // There is no end condition here; exit gets out through loopBody, and the step in each
        // round bounds a loop that never calls it.
        for (;;) {
            m.step();
            m.runProcedure(proc);
        }
    });
}
// The array or string is off the stack before the first round, and its elements are pushed one at
// a time under the procedure's control. An empty one runs no round.
void opForall(M& m) {
    const Object proc = m.popProcedure();
    const Object what = m.pop();
    loopBody([&] {
        if (what.type == Type::Array) {
            for (uint32_t i = 0; i < what.length; ++i) {
                m.step();
                m.push(what.arrayData()[i]);
                m.runProcedure(proc);
            }
        } else if (what.type == Type::String) {
            for (uint32_t i = 0; i < what.length; ++i) {
                m.step();
                // A string yields its bytes as integers from 0 to 255, not as strings of one
                // character.
                m.push(Object::makeInteger(what.stringData()[i]));
                m.runProcedure(proc);
            }
        } else {
            refuse(); // a dictionary's order is the implementation's own
        }
    });
}

// ---- dictionaries ---------------------------------------------------------------------------

void opDict(M& m) {
    const int64_t n = m.popInteger();
    if (n < 0 || n > 65535)
        refuse();
    m.push(m.memory().newDict(static_cast<size_t>(n)));
}
void opBegin(M& m) {
    const Object d = m.popType(Type::Dictionary);
    // Tested before the push, so the stack holds at most kMaxDictionaries.
    if (m.dictionaries_.size() >= kMaxDictionaries)
        refuse();
    m.dictionaries_.push_back(d.dict);
}
void opEnd(M& m) {
    if (m.dictionaries_.size() <= 2)
        refuse(); // systemdict and userdict stay
    m.dictionaries_.pop_back();
}
void opDef(M& m) {
    const Object value = m.pop();
    const Object key = m.pop();
    m.define(m.dictionaries_.back(), key, value);
}
// Changes a definition where it already stands, in whichever dictionary of the stack where finds
// it; def writes to the top dictionary regardless. A key found nowhere is defined in the top
// dictionary.
void opStore(M& m) {
    const Object value = m.pop();
    const Object key = m.pop();
    DictBody* dict = m.where(m.nameOf(key));
    m.define(dict != nullptr ? dict : m.dictionaries_.back(), key, value);
}
void opLoad(M& m) {
    m.push(m.lookup(m.nameOf(m.pop())));
}
// Leaves the dictionary and true when the name is found, but false alone when it is not, so a
// program has to test the boolean before it uses what lies below.
void opWhere(M& m) {
    DictBody* dict = m.where(m.nameOf(m.pop()));
    if (dict == nullptr) {
        m.push(Object::makeBoolean(false));
        return;
    }
    Object d;
    d.type = Type::Dictionary;
    d.dict = dict;
    m.push(d);
    m.push(Object::makeBoolean(true));
}
void opKnown(M& m) {
    const uint32_t key = m.nameOf(m.pop());
    const Object d = m.popType(Type::Dictionary);
    m.push(Object::makeBoolean(d.dict->entries.count(key) != 0));
}
void opUndef(M& m) {
    const uint32_t key = m.nameOf(m.pop());
    const Object d = m.popType(Type::Dictionary);
    // The operator names live in systemdict, and a program may not remove them.
    if (d.dict == m.systemDict().dict)
        refuse();
    d.dict->entries.erase(key);
    // save notes this counter and restore compares it, which is how a change made between the two
    // is noticed. The erase goes round define, so it is counted here, even when the key was
    // absent.
    ++m.definitionsSinceSave_;
}
void opCurrentdict(M& m) {
    Object d;
    d.type = Type::Dictionary;
    d.dict = m.dictionaries_.back();
    m.push(d);
}
void opUserdict(M& m) {
    m.push(m.userDict());
}
void opSystemdict(M& m) {
    m.push(m.systemDict());
}
void opCountdictstack(M& m) {
    m.push(Object::makeInteger(static_cast<int64_t>(m.dictionaries_.size())));
}

// ---- arrays and strings ---------------------------------------------------------------------

void opArray(M& m) {
    const int64_t n = m.popInteger();
    if (n < 0 || n > 65535)
        refuse();
    m.push(m.memory().newArray(static_cast<size_t>(n), false));
}
void opString(M& m) {
    const int64_t n = m.popInteger();
    // The limit is 1048560 bytes, sixteen times that of an array.
    if (n < 0 || n > 65535 * 16)
        refuse();
    m.push(m.memory().newString(static_cast<size_t>(n)));
}
// Counts bytes for a string or a name, elements for an array, and the entries present for a
// dictionary, whatever size was asked for when it was made.
void opLength(M& m) {
    const Object o = m.pop();
    if (o.type == Type::String || o.type == Type::Array)
        m.push(Object::makeInteger(o.length));
    else if (o.type == Type::Dictionary)
        m.push(Object::makeInteger(static_cast<int64_t>(o.dict->entries.size())));
    else if (o.type == Type::Name)
        m.push(Object::makeInteger(static_cast<int64_t>(m.names().text(o.name).size())));
    else
        refuse();
}
void opGet(M& m) {
    const Object key = m.pop();
    const Object from = m.pop();
    // Dictionaries are handled first because their keys are names; the index test below applies to
    // strings and arrays.
    if (from.type == Type::Dictionary) {
        const auto found = from.dict->entries.find(m.nameOf(key));
        if (found == from.dict->entries.end())
            refuse();
        m.push(found->second);
        return;
    }
    if (key.type != Type::Integer || key.integer < 0 || key.integer >= from.length)
        refuse();
    if (from.type == Type::String)
        m.push(Object::makeInteger(from.stringData()[key.integer]));
    else if (from.type == Type::Array)
        m.push(from.arrayData()[key.integer]);
    else
        refuse();
}
void opPut(M& m) {
    const Object value = m.pop();
    const Object key = m.pop();
    const Object into = m.pop();
    if (into.type == Type::Dictionary) {
        m.define(into.dict, key, value);
        return;
    }
    if (key.type != Type::Integer || key.integer < 0 || key.integer >= into.length)
        refuse();
    if (into.type == Type::String) {
        // The value has to fit a byte. Without the test the cast would store 256 as 0.
        if (value.type != Type::Integer || value.integer < 0 || value.integer > 255)
            refuse();
        into.stringData()[key.integer] = static_cast<uint8_t>(value.integer);
    } else if (into.type == Type::Array) {
        into.arrayData()[key.integer] = value;
    } else {
        refuse();
    }
    // Elements written in place count as changes too, so that a restore after them is noticed.
    ++m.definitionsSinceSave_;
}
// The result is a window on the same storage, not a copy. Index 3 and count 4 of a string of 10
// move the offset on by 3 and set the length to 4. An empty window at the very end is allowed.
void opGetinterval(M& m) {
    const int64_t count = m.popInteger();
    const int64_t index = m.popInteger();
    Object o = m.popStringOrArray();
    // The sum is taken in 64 bits, so a large index and count cannot wrap round and pass the test.
    if (index < 0 || count < 0 || index + count > o.length)
        refuse();
    o.offset += static_cast<uint32_t>(index);
    o.length = static_cast<uint32_t>(count);
    m.push(o);
}
void opPutinterval(M& m) {
    const Object from = m.popStringOrArray();
    const int64_t index = m.popInteger();
    const Object into = m.popStringOrArray();
    if (from.type != into.type || index < 0 || index + from.length > into.length)
        refuse();
    m.step(from.length / 64 + 1);
    if (into.type == Type::String)
        std::memmove(into.stringData() + index, from.stringData(), from.length);
    else
        std::copy(from.arrayData(), from.arrayData() + from.length, into.arrayData() + index);
    ++m.definitionsSinceSave_;
}
// Spreads the elements in order and puts the array itself on top, the layout that astore takes.
void opAload(M& m) {
    const Object a = m.popType(Type::Array);
    m.step(a.length / 16 + 1);
    for (uint32_t i = 0; i < a.length; ++i)
        m.push(a.arrayData()[i]);
    m.push(a);
}
void opAstore(M& m) {
    const Object a = m.popType(Type::Array);
    // Checked before anything is stored, so a stack that is too short does not leave the array
    // half filled.
    if (m.depth() < a.length)
        refuse();
    // The top operand belongs in the last element, so the array is filled from its end: 1 2 3 with
    // an array of 3 stores 3 first, at index 2.
    for (uint32_t i = a.length; i > 0; --i)
        a.arrayData()[i - 1] = m.pop();
    m.push(a);
}
// For [ 1 2 3 ] at the bottom of the stack the mark is at 0 and the depth is 4, so n is 3. The
// elements are copied while still on the stack, and the mark goes with them afterwards. [ ] gives
// an empty array.
void opArrayEnd(M& m) {
    const size_t mark = markPosition(m);
    const size_t n = m.depth() - mark - 1;
    Object a = m.memory().newArray(n, false);
    std::copy(m.operands_.begin() + static_cast<std::ptrdiff_t>(mark) + 1, m.operands_.end(),
              a.arrayData());
    m.operands_.resize(mark);
    m.push(a);
}
void opDictEnd(M& m) {
    const size_t mark = markPosition(m);
    const size_t n = m.depth() - mark - 1;
    // Keys and values must pair up. << /a 1 /b 2 >> has n = 4 and makes two definitions, key first
    // and value after it.
    if (n % 2 != 0)
        refuse();
    Object d = m.memory().newDict(n / 2);
    for (size_t i = mark + 1; i < m.depth(); i += 2)
        m.define(d.dict, m.operands_[i], m.operands_[i + 1]);
    m.operands_.resize(mark);
    m.push(d);
}

// ---- types ----------------------------------------------------------------------------------

void opCvx(M& m) {
    Object o = m.pop();
    o.executable = true;
    m.push(o);
}
void opCvlit(M& m) {
    Object o = m.pop();
    o.executable = false;
    m.push(o);
}
void opXcheck(M& m) {
    m.push(Object::makeBoolean(m.pop().executable));
}
void opCvn(M& m) {
    const Object s = m.popType(Type::String);
    // The name takes over the string's flag: a literal string gives a literal name.
    m.push(Object::makeName(m.nameOf(s), s.executable));
}

// Replaces, in the procedure and those inside it, each executable name that names an operator
// now by the operator itself.
void bindProcedure(M& m, const Object& proc, int depth) {
    // An array can be put inside itself, and the walk would then never end; the depth limit stops
    // it.
    if (depth > 100)
        refuse();
    for (uint32_t i = 0; i < proc.length; ++i) {
        // A reference, because the replacement is written into the procedure's own storage.
        Object& item = proc.arrayData()[i];
        m.step();
        if (item.type == Type::Name && item.executable) {
            const std::optional<Object> value = m.find(item.name);
            // A name that stands for anything else, or for nothing yet, stays a name and is looked
            // up when the procedure runs. Bound operators no longer notice a later redefinition of
            // their name.
            if (value && value->type == Type::Operator)
                item = *value;
        } else if (item.isProcedure()) {
            bindProcedure(m, item, depth + 1);
        }
    }
}
void opBind(M& m) {
    if (m.top().type != Type::Array)
        refuse(); // typecheck: only arrays have operators to bind
    // The procedure is worked on where it lies, so it remains on the stack as the result.
    bindProcedure(m, m.top(), 0);
}

void opNull(M& m) {
    m.push(Object());
}
void opTrue(M& m) {
    m.push(Object::makeBoolean(true));
}
void opFalse(M& m) {
    m.push(Object::makeBoolean(false));
}

} // namespace

// Numbers compare by value across types, so 1 1.0 eq is true. Names and strings compare by their
// text, so /abc (abc) eq is true. Other objects need the same type.
bool objectsEqual(Machine& machine, const Object& a, const Object& b) {
    if (a.isNumber() && b.isNumber())
        return a.number() == b.number();
    auto text = [&](const Object& o) -> std::string_view {
        if (o.type == Type::Name)
            return machine.names().text(o.name);
        return {reinterpret_cast<const char*>(o.stringData()), o.length};
    };
    const bool aText = a.type == Type::Name || a.type == Type::String;
    const bool bText = b.type == Type::Name || b.type == Type::String;
    if (aText && bText)
        return text(a) == text(b);
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case Type::Null:
    case Type::Mark:
        return true;
    case Type::Boolean:
        return a.boolean == b.boolean;
    case Type::Operator:
        return a.op == b.op;
    // Arrays are equal when they are the same window on the same storage. [1] [1] eq is false,
    // since the two were made separately; dictionaries and files likewise compare by identity.
    case Type::Array:
        return a.array == b.array && a.offset == b.offset && a.length == b.length;
    case Type::Dictionary:
        return a.dict == b.dict;
    case Type::File:
        return a.file == b.file;
    // Numbers, names and strings were settled above, so the types that arrive here, such as a save
    // object, are never equal.
    default:
        return false;
    }
}

// An entry's position becomes its operator number, through Registry. The openers [ and << share
// opMark, so what gets built is decided by the closing name. globaldict answers with userdict, so
// both names give one dictionary.
const OperatorEntry kCoreOperators[] = {
    {"add", opAdd},
    {"sub", opSub},
    {"mul", opMul},
    {"div", opDiv},
    {"idiv", opIdiv},
    {"mod", opMod},
    {"neg", opNeg},
    {"abs", opAbs},
    {"round", opRound},
    {"floor", opFloor},
    {"ceiling", opCeiling},
    {"truncate", opTruncate},
    {"cvi", opCvi},
    {"cvr", opCvr},
    {"bitshift", opBitshift},
    {"and", opAnd},
    {"or", opOr},
    {"xor", opXor},
    {"not", opNot},
    {"eq", opEq},
    {"ne", opNe},
    {"gt", opGt},
    {"ge", opGe},
    {"lt", opLt},
    {"le", opLe},
    {"pop", opPop},
    {"exch", opExch},
    {"dup", opDup},
    {"copy", opCopy},
    {"index", opIndex},
    {"roll", opRoll},
    {"clear", opClear},
    {"count", opCount},
    {"mark", opMark},
    {"[", opMark},
    {"<<", opMark},
    {"]", opArrayEnd},
    {">>", opDictEnd},
    {"cleartomark", opClearToMark},
    {"counttomark", opCountToMark},
    {"exec", opExec},
    {"if", opIf},
    {"ifelse", opIfelse},
    {"exit", opExit},
    {"for", opFor},
    {"repeat", opRepeat},
    {"loop", opLoop},
    {"forall", opForall},
    {"dict", opDict},
    {"begin", opBegin},
    {"end", opEnd},
    {"def", opDef},
    {"store", opStore},
    {"load", opLoad},
    {"where", opWhere},
    {"known", opKnown},
    {"undef", opUndef},
    {"currentdict", opCurrentdict},
    {"userdict", opUserdict},
    {"globaldict", opUserdict},
    {"systemdict", opSystemdict},
    {"countdictstack", opCountdictstack},
    {"array", opArray},
    {"string", opString},
    {"length", opLength},
    {"get", opGet},
    {"put", opPut},
    {"getinterval", opGetinterval},
    {"putinterval", opPutinterval},
    {"aload", opAload},
    {"astore", opAstore},
    {"cvx", opCvx},
    {"cvlit", opCvlit},
    {"xcheck", opXcheck},
    {"cvn", opCvn},
    {"bind", opBind},
    {"null", opNull},
    {"true", opTrue},
    {"false", opFalse},
};
// Counted here because the header declares the array without a bound, and sizeof needs the full
// initializer.
const size_t kCoreOperatorCount = sizeof kCoreOperators / sizeof kCoreOperators[0];
