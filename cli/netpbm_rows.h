// What the PBM/PGM/PPM and PAM readers share: a stream read forward from where the samples
// begin (again from there for another pass), samples of any maxval scaled to 8 bits, and the
// line for data that ends early.
#pragma once

#include <cstdio>
#include <string>

#include "cli/image_reader.h"

class NetpbmRows : public ImageRows {
  public:
    explicit NetpbmRows(std::FILE* stream) : stream_(stream) {}
    ~NetpbmRows() override { std::fclose(stream_); }

    bool restart(std::string* error) override {
        row_ = 0;
        if (std::fseek(stream_, start_, SEEK_SET) == 0)
            return true;
        *error = "cannot read the file again";
        return false;
    }

  protected:
    // Once the header is read (maxval_ set): notes where the samples begin and how many bits a
    // sample has in the file. False with the reason.
    bool samplesBegin(std::string* error) {
        for (long long top = 255; top < maxval_; top = top * 2 + 1)
            facts_.sampleBits = facts_.sampleBits + 1;
        start_ = std::ftell(stream_);
        if (start_ >= 0)
            return true;
        *error = "cannot read: the file cannot be read twice";
        return false;
    }

    // A sample of 0..maxval_ (larger ones count as maxval_) as 0..255.
    uint8_t scaled(long long value) const {
        const long long clipped = value > maxval_ ? maxval_ : value;
        return static_cast<uint8_t>((clipped * 255 + maxval_ / 2) / maxval_);
    }

    std::string truncated() const {
        return "truncated pixel data (row " + std::to_string(row_) + " of " +
               std::to_string(format_.height) + ")";
    }

    std::FILE* stream_;
    long long maxval_ = -1;
    int32_t row_ = 0; // the next row to read

  private:
    long start_ = 0; // where the samples begin
};
