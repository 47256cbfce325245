// Streams of bytes: the common interface, one in memory and one on a file.
#pragma once

#include "rtl.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class EFOpenError : public EFilerError { public: using EFilerError::EFilerError; };
class EFCreateError : public EFilerError { public: using EFilerError::EFilerError; };

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// Positions and sizes are bytes from the start. Seeking before the start raises EFilerError;
// seeking past the end is allowed and a later Write fills the gap with zeros.
class TStream {
public:
    virtual ~TStream() = default;
    // As many bytes as there are, up to count; returns how many were read.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Returns how many bytes were written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Returns the new position.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Size() const = 0;
    void SetPosition(std::int64_t value) { Seek(value, soBeginning); }

    // Exactly count bytes, or EReadError / EWriteError.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    // count bytes from source's position, or everything from there on when count is 0.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// Bytes in memory, at most MaxSize of them.
class TMemoryStream : public TStream {
public:
    static constexpr std::int64_t MaxSize = std::int64_t(1) << 30;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Position() const override { return FPosition; }
    std::int64_t Size() const override { return std::int64_t(FData.size()); }
    // Shortens or lengthens (with zeros); the position stays unless it is past the new end.
    void SetSize(std::int64_t value);
    void Clear();
    const std::uint8_t* Memory() const { return FData.data(); }

    // The whole file replaces the contents; the position goes to 0.
    void LoadFromFile(const String& fileName);
    void LoadFromStream(TStream& source);
    void SaveToFile(const String& fileName) const;
    void SaveToStream(TStream& dest) const;

private:
    std::vector<std::uint8_t> FData;
    std::int64_t FPosition = 0;
};

enum TFileMode {
    fmOpenRead,      // an existing file, read only
    fmOpenWrite,     // an existing file, write only
    fmOpenReadWrite, // an existing file
    fmCreate         // a new or emptied file, read and write
};

// A file on disk; opening raises EFOpenError (or EFCreateError for fmCreate) naming the file
// and the system's reason.
class TFileStream : public TStream {
public:
    TFileStream(const String& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Position() const override;
    std::int64_t Size() const override;
    const String& FileName() const { return FFileName; }

private:
    String FFileName;
    std::FILE* FFile = nullptr;
    TFileMode FMode;
};
