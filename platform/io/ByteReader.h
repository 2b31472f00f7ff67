#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ludexa {

// Raised by ByteReader when a read would leave its buffer. Parsers catch it at
// their edge and raise the error their callers expect.
class FormatError : public std::runtime_error {
  public:
    explicit FormatError(const std::string& what) : std::runtime_error(what) {}
};

// A bounds-checked little-endian cursor over a byte span. Every read checks
// that the bytes are there; no parser indexes raw memory itself.
class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    ByteReader(const uint8_t* data, size_t size) : data_(data, size) {}

    size_t size() const { return data_.size(); }
    size_t position() const { return pos_; }
    size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }
    std::span<const uint8_t> data() const { return data_; }

    void seek(size_t offset)
    {
        if (offset > data_.size())
            fail("seek past end");
        pos_ = offset;
    }
    void skip(size_t count) { require(count), pos_ += count; }
    // Moves to the next multiple of `alignment` (relative to the span's start),
    // or to the end when fewer bytes remain.
    void align(size_t alignment)
    {
        const size_t rem = pos_ % alignment;
        if (rem != 0)
            pos_ = std::min(data_.size(), pos_ + (alignment - rem));
    }

    uint8_t u8() { return require(1), data_[pos_++]; }
    uint16_t u16le()
    {
        require(2);
        const uint16_t v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    uint32_t u32le()
    {
        require(4);
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | data_[pos_ + i];
        pos_ += 4;
        return v;
    }
    uint64_t u64le()
    {
        const uint64_t lo = u32le();
        const uint64_t hi = u32le();
        return lo | (hi << 32);
    }
    // Big-endian, as PNG stores its numbers.
    uint32_t u32be()
    {
        require(4);
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | data_[pos_ + i];
        pos_ += 4;
        return v;
    }
    int32_t i32le() { return static_cast<int32_t>(u32le()); }
    int16_t i16le() { return static_cast<int16_t>(u16le()); }

    std::span<const uint8_t> bytes(size_t count)
    {
        require(count);
        auto s = data_.subspan(pos_, count);
        pos_ += count;
        return s;
    }
    // `count` UTF-16LE code units.
    std::u16string utf16(size_t count)
    {
        if (count > remaining() / 2)
            fail("text runs past end");
        std::u16string s(count, u'\0');
        for (size_t i = 0; i < count; ++i)
            s[i] = u16le();
        return s;
    }
    // UTF-16LE up to and including a zero unit (the zero is not returned).
    std::u16string utf16z()
    {
        std::u16string s;
        for (;;) {
            const char16_t c = u16le();
            if (c == 0)
                return s;
            s.push_back(c);
        }
    }
    // Bytes up to and including a zero byte (the zero is not returned).
    std::string asciiz()
    {
        std::string s;
        for (;;) {
            const char c = static_cast<char>(u8());
            if (c == 0)
                return s;
            s.push_back(c);
        }
    }

    // A reader over `length` bytes at `offset` of this one (position 0 there).
    ByteReader sub(size_t offset, size_t length) const
    {
        if (!fits(offset, length))
            fail("sub-range past end");
        return ByteReader(data_.subspan(offset, length));
    }
    bool fits(size_t offset, size_t length) const
    {
        return offset <= data_.size() && length <= data_.size() - offset;
    }

    [[noreturn]] static void fail(const std::string& what) { throw FormatError(what); }

  private:
    void require(size_t count) const
    {
        if (count > data_.size() - pos_)
            fail("read past end");
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
};

// Little-endian output into a growing buffer; `patch*` rewrites a field laid
// out earlier.
class ByteWriter {
  public:
    std::vector<uint8_t>& buffer() { return buf_; }
    const std::vector<uint8_t>& buffer() const { return buf_; }
    std::vector<uint8_t> take() { return std::move(buf_); }
    size_t size() const { return buf_.size(); }

    void u8(uint8_t v) { buf_.push_back(v); }
    void u16le(uint16_t v)
    {
        buf_.push_back(static_cast<uint8_t>(v));
        buf_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32le(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void u64le(uint64_t v)
    {
        u32le(static_cast<uint32_t>(v));
        u32le(static_cast<uint32_t>(v >> 32));
    }
    void bytes(std::span<const uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
    void utf16(std::u16string_view s)
    {
        for (char16_t c : s)
            u16le(c);
    }
    void zeros(size_t count) { buf_.insert(buf_.end(), count, 0); }
    void align(size_t alignment)
    {
        while (buf_.size() % alignment != 0)
            buf_.push_back(0);
    }
    void patchU16(size_t offset, uint16_t v)
    {
        buf_.at(offset) = static_cast<uint8_t>(v);
        buf_.at(offset + 1) = static_cast<uint8_t>(v >> 8);
    }
    void patchU32(size_t offset, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            buf_.at(offset + i) = static_cast<uint8_t>(v >> (8 * i));
    }

  private:
    std::vector<uint8_t> buf_;
};

} // namespace ludexa
