#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

namespace ludexa {

// A seekable byte stream. Read and Write move the position and report how
// many bytes they moved; ReadBuffer and WriteBuffer move all or raise.
class Stream {
  public:
    enum class Origin { Begin, Current, End };

    virtual ~Stream() = default;
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual uint64_t Seek(int64_t offset, Origin origin) = 0;
    virtual uint64_t Size() const = 0;
    virtual void SetSize(uint64_t size) = 0;

    uint64_t Position() { return Seek(0, Origin::Current); }
    void SetPosition(uint64_t position) { Seek(static_cast<int64_t>(position), Origin::Begin); }

    // Raises Exception("Stream read error") when fewer bytes are there.
    void ReadBuffer(void* buffer, size_t count);
    // Raises Exception("Stream write error") when not all bytes were written.
    void WriteBuffer(const void* buffer, size_t count);
    void WriteBytes(std::span<const uint8_t> bytes) { WriteBuffer(bytes.data(), bytes.size()); }
    // Copies `count` bytes from `source` (all of it from its start when 0).
    uint64_t CopyFrom(Stream& source, uint64_t count);
    // The bytes from the position to the end.
    std::vector<uint8_t> ReadRemaining();
};

// A stream over a growing block of memory. It may start as a view of bytes
// held elsewhere (kept alive by their owner), copied the first time the
// stream is written or its bytes are asked for as a vector.
class MemoryStream : public Stream {
  public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    static MemoryStream View(std::span<const uint8_t> bytes, std::shared_ptr<const void> owner);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, Origin origin) override;
    uint64_t Size() const override { return Span().size(); }
    void SetSize(uint64_t size) override;

    void Clear() { data_.clear(), view_ = {}, owner_.reset(), pos_ = 0; }
    const std::vector<uint8_t>& Bytes() const;
    std::span<const uint8_t> Span() const
    {
        return owner_ ? view_ : std::span<const uint8_t>(data_);
    }

  private:
    // Copies viewed bytes into the stream's own block.
    void Own() const;

    mutable std::vector<uint8_t> data_;
    mutable std::span<const uint8_t> view_;
    mutable std::shared_ptr<const void> owner_; // of the viewed bytes; none once copied
    size_t pos_ = 0;
};

// A stream over a file. Opening raises EOSError.
class FileStream : public Stream {
  public:
    enum class Mode { Read, Create };
    FileStream(const std::filesystem::path& path, Mode mode);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    uint64_t Seek(int64_t offset, Origin origin) override;
    uint64_t Size() const override;
    void SetSize(uint64_t size) override;

  private:
    int fd_ = -1;
};

} // namespace ludexa
