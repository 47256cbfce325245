#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    if (count < 0 || Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count < 0 || Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    if (count < 0)
        throw EFilerError("Cannot copy a negative number of bytes");
    if (count == 0)
        count = std::max<std::int64_t>(0, source.Size() - source.Position());
    std::vector<std::uint8_t> chunk(std::size_t(std::min<std::int64_t>(count, 1 << 16)));
    for (std::int64_t left = count; left > 0;) {
        std::int64_t n = std::min<std::int64_t>(left, std::int64_t(chunk.size()));
        source.ReadBuffer(chunk.data(), n);
        WriteBuffer(chunk.data(), n);
        left -= n;
    }
    return count;
}

// ---- memory --------------------------------------------------------------------------------------

namespace {

std::int64_t SeekTarget(std::int64_t offset, TSeekOrigin origin, std::int64_t position, std::int64_t size)
{
    std::int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? position : size;
    if ((offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base))
        throw EFilerError("Seek to a position before the start of the stream");
    return base + offset;
}

} // namespace

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0 || FPosition >= Size())
        return 0;
    std::int64_t n = std::min(count, Size() - FPosition);
    std::memcpy(buffer, FData.data() + FPosition, std::size_t(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    if (FPosition > MaxSize || count > MaxSize - FPosition)
        throw EWriteError("Memory stream too large: " + std::to_string(FPosition) + " + " +
                          std::to_string(count) + " bytes (limit " + std::to_string(MaxSize) + ")");
    if (FPosition + count > Size())
        FData.resize(std::size_t(FPosition + count));
    std::memcpy(FData.data() + FPosition, buffer, std::size_t(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    FPosition = SeekTarget(offset, origin, FPosition, Size());
    return FPosition;
}

void TMemoryStream::SetSize(std::int64_t value)
{
    if (value < 0 || value > MaxSize)
        throw EWriteError("Invalid memory stream size " + std::to_string(value) + " (limit " +
                          std::to_string(MaxSize) + ")");
    FData.resize(std::size_t(value));
    FPosition = std::min(FPosition, value);
}

void TMemoryStream::Clear()
{
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName)
{
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    std::int64_t size = source.Size();
    if (size > MaxSize)
        throw EReadError("Memory stream too large: " + std::to_string(size) + " bytes (limit " +
                         std::to_string(MaxSize) + ")");
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    source.ReadBuffer(data.data(), size);
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const String& fileName) const
{
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) const { dest.WriteBuffer(FData.data(), Size()); }

// ---- files ---------------------------------------------------------------------------------------

TFileStream::TFileStream(const String& fileName, TFileMode mode) : FFileName(fileName), FMode(mode)
{
    static const char* const modes[] = {"rb", "r+b", "r+b", "w+b"};
    if (fileName.empty() || fileName.find('\0') != String::npos) {
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName + "\": the name is empty or invalid");
        throw EFOpenError("Cannot open file \"" + fileName + "\": the name is empty or invalid");
    }
    FFile = std::fopen(fileName.c_str(), modes[mode]);
    if (!FFile) {
        String why = std::strerror(errno);
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName + "\": " + why);
        throw EFOpenError("Cannot open file \"" + fileName + "\": " + why);
    }
    // fopen opens a directory for reading without complaint; reading it then fails.
    struct stat info{};
    if (fstat(fileno(FFile), &info) == 0 && !S_ISREG(info.st_mode)) {
        std::fclose(FFile);
        FFile = nullptr;
        throw EFOpenError("Cannot open file \"" + fileName + "\": not a regular file");
    }
}

TFileStream::~TFileStream()
{
    if (FFile)
        std::fclose(FFile);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    if (count <= 0 || FMode == fmOpenWrite)
        return 0;
    std::size_t n = std::fread(buffer, 1, std::size_t(count), FFile);
    if (n < std::size_t(count) && std::ferror(FFile))
        throw EReadError("Cannot read file \"" + FFileName + "\": " + std::strerror(errno));
    return std::int64_t(n);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    if (FMode == fmOpenRead)
        throw EWriteError("Cannot write to \"" + FFileName + "\": it is open for reading only");
    // The C library wants a positioning call between a read and a write.
    if (fseeko(FFile, 0, SEEK_CUR) != 0)
        throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(errno));
    std::size_t n = std::fwrite(buffer, 1, std::size_t(count), FFile);
    if (n < std::size_t(count) || std::fflush(FFile) != 0)
        throw EWriteError("Cannot write file \"" + FFileName + "\": " + std::strerror(errno));
    return std::int64_t(n);
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t target = SeekTarget(offset, origin, Position(), Size());
    if (fseeko(FFile, off_t(target), SEEK_SET) != 0)
        throw EFilerError("Cannot seek in file \"" + FFileName + "\": " + std::strerror(errno));
    return target;
}

std::int64_t TFileStream::Position() const { return std::int64_t(ftello(FFile)); }

std::int64_t TFileStream::Size() const
{
    struct stat info{};
    if (std::fflush(FFile) != 0 || fstat(fileno(FFile), &info) != 0)
        return 0;
    return std::int64_t(info.st_size);
}
