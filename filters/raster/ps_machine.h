// A tiny evaluator of the PostScript subset that raster pages are written in: the operand,
// dictionary and graphics-state stacks, procedures, control flow, strings and dictionaries,
// files and decode filters, the transformation matrix and colour spaces, and the image
// operators. Every other operator is unknown, and an unknown operator refuses the file: the
// evaluator never guesses what a program draws. Steps and memory are bounded by the size of
// the input, so any program ends in time proportional to it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/raster/byte_stream.h"
#include "filters/raster/ps_object.h"
#include "filters/raster/ps_scanner.h"

// Depths of the dictionary, graphics-state and procedure stacks a program may reach.
inline constexpr size_t kMaxDictionaries = 200;
inline constexpr size_t kMaxGraphicsStates = 200;
inline constexpr int32_t kMaxProcedureDepth = 300;

struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// The matrix that applies first then second (PostScript's row-vector order).
[[nodiscard]] Matrix multiply(const Matrix& first, const Matrix& second);
// False for a matrix that cannot be inverted.
[[nodiscard]] bool invert(const Matrix& m, Matrix* out);

enum class ColourFamily { Gray, Rgb, Cmyk, Indexed };

struct ColourSpace {
    ColourFamily family = ColourFamily::Gray;
    // Indexed: the base space's components (1 or 3) and the table, hival + 1 entries.
    int32_t baseComponents = 0;
    int32_t hival = 0;
    std::vector<uint8_t> lookup;
};

[[nodiscard]] int32_t componentsOf(const ColourSpace& space);

// One call of image or colorimage, with its operands checked.
struct ImageCall {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerComponent = 8;
    ColourSpace space;
    std::vector<double> decode; // two values per component
    Matrix imageMatrix;
    Matrix ctm;
    std::vector<Object> sources; // one, or one per component
};

class Machine;

// What happens at the image operator: the handler reads the data through the machine.
class ImageHandler {
  public:
    virtual ~ImageHandler() = default;
    virtual void onImage(Machine& machine, const ImageCall& call) = 0;
};

struct BoundingBox {
    bool known = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class Machine {
  public:
    // Reads the program from input (of inputLength bytes) and hands image calls to handler.
    Machine(std::shared_ptr<KernelFileStream> input, int64_t inputLength, ImageHandler& handler);
    ~Machine();

    // Runs the program until its end, showpage, or stop(). Throws RasterError.
    void run();
    // Ends run() after the current operator.
    void stop() { stopped_ = true; }

    // The header's box, or the trailer's where the header defers it with "(atend)".
    [[nodiscard]] const BoundingBox& boundingBox();
    [[nodiscard]] bool showpageSeen() const { return showpage_; }

    // Runs a procedure and returns the string it leaves (a data source's next chunk).
    Object callForString(const Object& procedure);
    // Refuses when entering depth more procedures would go beyond the bound.
    void checkProcedureDepth(int32_t depth) const;
    // The operator systemdict holds under that name; UINT32_MAX for none.
    [[nodiscard]] uint32_t systemOperator(std::string_view name);
    // The program's file.
    [[nodiscard]] KernelFileStream& input() { return *input_; }
    // The data that a %%BeginData comment announces: its first byte and its length; length -1
    // for none.
    struct AnnouncedData {
        int64_t start = 0;
        int64_t length = -1;
    };
    [[nodiscard]] const AnnouncedData& announcedData() const { return announced_; }

    // ---- for the operators --------------------------------------------------------------
    void push(const Object& o);
    Object pop();
    Object& top(size_t fromTop = 0);
    [[nodiscard]] size_t depth() const { return operands_.size(); }
    // True when count more operands fit on the stack.
    [[nodiscard]] bool operandRoom(size_t count) const;
    double popNumber();
    int64_t popInteger();
    bool popBoolean();
    Object popType(Type type);
    Object popProcedure();
    Object popStringOrArray();

    void execute(const Object& o);
    void executeNested(const Object& o);
    void runProcedure(const Object& proc);
    Object lookup(uint32_t name);                    // refuses an undefined name
    std::optional<Object> find(uint32_t name) const; // nothing for an undefined name
    DictBody* where(uint32_t name) const;
    void define(DictBody* dict, const Object& key, const Object& value);
    void step(int64_t count = 1);

    uint32_t nameOf(const Object& key); // a name or a string as a name id; refuses others
    VirtualMemory& memory() { return memory_; }
    NameTable& names() { return names_; }
    Object currentFile();
    // The shared owner of a file object's body, for a filter that reads it.
    std::shared_ptr<FileBody> fileOwner(const FileBody* body) const;
    Object systemDict() const;
    Object userDict() const;

    std::vector<Object> operands_;
    std::vector<DictBody*> dictionaries_;
    // The current path, in default user space, as far as a clip needs it: the points of its
    // subpaths in order. Painting a path is not in the subset; clipping to one is, when the
    // clip leaves the whole bounding box (filters/raster/ps_operators_path.cpp).
    struct Path {
        std::vector<std::pair<double, double>> points;
        int32_t subpaths = 0;
        bool open = false;   // a current point exists
        bool closed = false; // the last subpath was closed: the current point is its start
        size_t start = 0;    // the last subpath's first point
    };
    struct GraphicsState {
        Matrix ctm;
        ColourSpace space;
        Path path;
    };
    GraphicsState graphics_;
    std::vector<GraphicsState> graphicsStack_;
    bool approximateMemory_ = false; // a restore that should have undone definitions
    int64_t definitionsSinceSave_ = 0;
    std::vector<int64_t> saveMarks_;
    ImageHandler& handler_;
    int32_t imageCalls_ = 0;
    bool showpage_ = false;

  private:
    void onComment(const std::string& line);
    void noteAnnouncedData(const char* text);
    void readTrailerBox();

    NameTable names_;
    VirtualMemory memory_;
    std::shared_ptr<KernelFileStream> input_;
    std::shared_ptr<FileBody> currentFile_;
    Scanner scanner_;
    DictBody* system_ = nullptr;
    DictBody* user_ = nullptr;
    int64_t steps_ = 0;
    int64_t stepLimit_ = 0;
    int32_t procedureDepth_ = 0;
    bool stopped_ = false;
    bool bodyStarted_ = false;
    BoundingBox box_;
    bool boxAtEnd_ = false;
    AnnouncedData announced_;
};

// Thrown by exit, caught by the loop operators.
struct LoopExit {};

// Registers the operators of the subset into systemdict.
void registerOperators(Machine& machine, DictBody* systemdict);
// Calls operator number op.
void callOperator(Machine& machine, uint32_t op);
