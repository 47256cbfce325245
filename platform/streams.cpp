#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qlx {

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

void TMemoryStream::SaveToFile(const String& fileName) const { SaveFileBytes(fileName, FData.data(), FData.size()); }

void TMemoryStream::SaveToStream(TStream& dest) const { dest.WriteBuffer(FData.data(), Size()); }

// ---- files ---------------------------------------------------------------------------------------

namespace {

// What a name that is there but not a regular file is called in a message.
String NotRegular(mode_t mode) { return S_ISDIR(mode) ? std::strerror(EISDIR) : "Not a regular file"; }

} // namespace

TFileStream::TFileStream(const String& fileName, TFileMode mode) : FFileName(fileName), FMode(mode)
{
    static const char* const modes[] = {"rb", "r+b", "r+b", "w+b"};
    static const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR, O_RDWR | O_CREAT};
    auto fail = [&](const String& why) -> void {
        if (mode == fmCreate)
            throw EFCreateError("Cannot create file \"" + fileName + "\": " + why);
        throw EFOpenError("Cannot open file \"" + fileName + "\": " + why);
    };
    if (fileName.empty() || fileName.find('\0') != String::npos)
        fail("the name is empty or invalid");
    // Opening a FIFO waits for its other end, and a directory opens for reading without
    // complaint: neither gets that far. Not blocking on the open itself closes the gap between
    // the look and the open.
    struct stat info{};
    if (stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        fail(NotRegular(info.st_mode));
    const int fd = open(fileName.c_str(), flags[mode] | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(std::strerror(errno));
    auto failClosing = [&](const String& why) {
        close(fd);
        fail(why);
    };
    if (fstat(fd, &info) != 0)
        failClosing(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        failClosing(NotRegular(info.st_mode));
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        failClosing(std::strerror(errno));
    if (mode == fmCreate && ftruncate(fd, 0) != 0)
        failClosing(std::strerror(errno));
    FFile = fdopen(fd, modes[mode]);
    if (!FFile)
        failClosing(std::strerror(errno));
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

// ---- whole files ---------------------------------------------------------------------------------

std::vector<std::uint8_t> ReadWholeFile(const String& fileName, std::int64_t maxSize)
{
    TFileStream file(fileName, fmOpenRead);
    const std::int64_t size = file.Size();
    if (size > maxSize)
        throw EReadError("Cannot read file \"" + fileName + "\": " + std::to_string(size) + " bytes (limit " +
                         std::to_string(maxSize) + ")");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    const std::int64_t read = file.Read(bytes.data(), size);
    // A file that shrank while it was read is read as it is now.
    bytes.resize(static_cast<std::size_t>(read));
    return bytes;
}

TSafeFileWriter::TSafeFileWriter(const String& fileName) : FFileName(fileName), FTarget(fileName)
{
    if (fileName.empty() || fileName.find('\0') != String::npos)
        throw EFCreateError("Cannot create file \"" + fileName + "\": the name is empty or invalid");
    struct stat info{};
    mode_t mode = 0;
    if (stat(fileName.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            throw EFCreateError("Cannot create file \"" + fileName + "\": " + NotRegular(info.st_mode));
        // A file that may not be written is not replaced behind its back.
        if (::access(fileName.c_str(), W_OK) != 0)
            Fail(errno);
        mode = info.st_mode & 07777;
        if (lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            char* resolved = realpath(fileName.c_str(), nullptr);
            if (!resolved)
                Fail(errno);
            FTarget = resolved;
            std::free(resolved);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const auto slash = FTarget.find_last_of('/');
    const String folder = slash == String::npos ? String() : FTarget.substr(0, slash + 1);
    const String base = slash == String::npos ? FTarget : FTarget.substr(slash + 1);
    // Hidden, and in the same folder, so that the rename stays on one file system.
    FTemp = folder + "." + base.substr(0, 200) + ".tmp-XXXXXX";
    FFile = mkostemp(FTemp.data(), O_CLOEXEC);
    if (FFile < 0) {
        FTemp.clear();
        Fail(errno);
    }
    if (fchmod(FFile, mode) != 0)
        Fail(errno);
}

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

void TSafeFileWriter::Discard() noexcept
{
    if (FFile >= 0)
        close(FFile);
    FFile = -1;
    if (!FTemp.empty())
        unlink(FTemp.c_str());
    FTemp.clear();
}

void TSafeFileWriter::Fail(int error)
{
    Discard();
    throw EFCreateError("Cannot create file \"" + FFileName + "\": " + std::strerror(error));
}

void TSafeFileWriter::Write(const void* buffer, std::size_t count)
{
    if (FFile < 0)
        throw EFCreateError("Cannot create file \"" + FFileName + "\": it is already written or given up");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        const ssize_t n = ::write(FFile, bytes, std::min<std::size_t>(count, SSIZE_MAX));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        bytes += n;
        count -= std::size_t(n);
    }
    FFlushed = false;
}

void TSafeFileWriter::Flush()
{
    if (FFile < 0)
        throw EFCreateError("Cannot create file \"" + FFileName + "\": it is already written or given up");
    if (fsync(FFile) != 0)
        Fail(errno);
    FFlushed = true;
}

void TSafeFileWriter::Commit()
{
    if (!FFlushed)
        Flush();
    // close reports a delayed write error on some file systems (NFS).
    const int fd = FFile;
    FFile = -1;
    if (close(fd) != 0)
        Fail(errno);
    if (rename(FTemp.c_str(), FTarget.c_str()) != 0)
        Fail(errno);
    FTemp.clear();
    // The rename itself reaches the disk with the folder.
    const auto slash = FTarget.find_last_of('/');
    const String folder = slash == String::npos ? String(".") : slash == 0 ? String("/") : FTarget.substr(0, slash);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

void SaveFileBytes(const String& fileName, const void* buffer, std::size_t count)
{
    TSafeFileWriter file(fileName);
    file.Write(buffer, count);
    file.Commit();
}

} // namespace qlx
