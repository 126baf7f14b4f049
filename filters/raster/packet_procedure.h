// Data procedures that hand out one colour packet per call, as ImageMagick's level 1 pages
// define them: "DirectClassPacket" reads three hex bytes of colour, "PseudoClassPacket" one
// byte of index into a colour map, and, when the page's compression is 1, each then reads a
// count byte and repeats the colour that many times more. Run per call they cost the
// evaluator a few dozen steps a pixel; recognised, the same packets are decoded straight into
// the rows, with the steps charged and the procedure's strings and definitions left as its
// calls would leave them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "filters/raster/ps_machine.h"

class PacketSource {
  public:
    // The decoder for a data procedure that is one of those, exactly as the writer's prolog
    // scans and binds, with the definitions in force now; null for any other. imageBytes: the
    // bytes the image takes from it.
    [[nodiscard]] static std::unique_ptr<PacketSource>
    recognise(Machine& machine, const Object& procedure, int64_t imageBytes);

    // Writes up to count bytes of the data to out, as the calls would hand them out; returns
    // how many. A packet that goes past count is left in *chunk (the procedure's string)
    // with *used of it taken. Fewer than count only once handedOff(): at the end of the data,
    // where the calls that remain are left to the evaluator.
    size_t fill(uint8_t* out, size_t count, Object* chunk, uint32_t* used);
    [[nodiscard]] bool handedOff() const { return handedOff_; }

    ~PacketSource();

  private:
    struct Shape; // what recognition found
    explicit PacketSource(Machine& machine, std::unique_ptr<Shape> shape, int64_t imageBytes);
    size_t fillColours(uint8_t* out, size_t count, Object* chunk, uint32_t* used);
    size_t fillPackets(uint8_t* out, size_t count, Object* chunk, uint32_t* used);
    bool refill();
    // A packet's colour (its own bytes, or the colour map's entry) and the bytes of its pixels.
    const uint8_t* colourOf(const uint8_t* packet) const;
    size_t runBytes(const uint8_t* packet) const;
    void leave(size_t from, size_t to);
    // The strings and definitions as a call that handed out this colour alone leaves them.
    void leaveColour(const uint8_t* colour);
    void handOff(const uint8_t* partial, size_t bytes);

    Machine& machine_;
    std::unique_ptr<Shape> shape_;
    int64_t remaining_;            // bytes the image has yet to take from runs
    std::vector<uint8_t> packets_; // decoded packets not yet taken, and those taken from them
    size_t packetCount_ = 0;
    size_t next_ = 0;
    size_t partial_ = 0; // bytes of a packet cut short by the end of the data, after them
    bool ended_ = false; // the data ended in the last refill
    bool handedOff_ = false;
};
