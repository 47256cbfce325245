// Streams of bytes: the common interface, one in memory and one on a file.
#pragma once

#include "qlxglobal.h"

#include "rtl.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace QLX_EXPORT qlx {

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
    // Whole or not at all, as SaveFileBytes writes.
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
// and the system's reason ("No such file or directory", "Permission denied", "Is a directory",
// "Not a regular file"). Only regular files open: a FIFO, a device or a socket is refused before
// anything is read or written, so no open blocks. fmCreate empties the file once it is known to
// be a regular one.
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

// Every byte from the stream's position to its end: read until the stream gives no more, since
// the size a system states for a file may be wrong (/proc states 0, /sys 4096). More than
// maxSize bytes raise EReadError, before any is read where the stated size says so. A read
// error raises EReadError naming the file and the system's reason.
std::vector<std::uint8_t> ReadToEnd(TStream& stream, std::int64_t maxSize);

// Every byte of a regular file (opened as TFileStream opens one), as ReadToEnd reads it.
std::vector<std::uint8_t> ReadWholeFile(const String& fileName, std::int64_t maxSize = TMemoryStream::MaxSize);

// Both names are there and are one file (the same device and inode, through links too).
bool IsSameFile(const String& a, const String& b);

// A file replaced whole or not at all: the bytes go into a temporary file beside it, which is
// flushed to the disk and put in the file's place only by Commit. Until then, and whenever
// anything fails, the file stays as it was, byte for byte, and the temporary goes again; where
// the file system has unnamed temporary files (O_TMPFILE) it has no name until it is whole, so
// a killed process leaves nothing behind. Everything raises EFCreateError naming the file and the
// system's reason ("No space left on device", "Permission denied", "Is a directory", "Not a
// regular file", "Too many levels of symbolic links").
// A symbolic link is followed, link by link: the file it names is replaced, or created when it
// is not there, and the link stays. The new file keeps the old one's mode, extended attributes
// (ACLs among them), owner and group; where the owner and group cannot be kept (the saver may not
// give the file away), a file of another user is refused, and the saver's own file takes the
// group the system gives it.
class TSafeFileWriter {
public:
    explicit TSafeFileWriter(const String& fileName);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    void Write(const void* buffer, std::size_t count);
    // Flushes the temporary to the disk; Commit does it too. Several files that must all be
    // written flush each before any is committed.
    void Flush();
    void Commit();
    const String& FileName() const { return FFileName; }

private:
    [[noreturn]] void Fail(int error);
    void Discard() noexcept;
    void KeepWhatTheFileHas(unsigned owner, unsigned group, unsigned mode);
    String LinkedTo() const;
    void LinkUnnamed();

    String FFileName, FTarget, FTemp;
    int FFile = -1;
    bool FFlushed = false;
    bool FExists = false;   // the target is there, to be replaced
    bool FUnnamed = false;  // FFile is an unnamed temporary
};

void SaveFileBytes(const String& fileName, const void* buffer, std::size_t count);

} // namespace qlx
