#include "streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace qlx {

void TStream::ReadBuffer(void* buffer, std::int64_t count)
{
    if (count < 0)
        throw EReadError("Stream read error: cannot read " + std::to_string(count) + " bytes");
    const std::int64_t at = Position();
    const std::int64_t got = Read(buffer, count);
    if (got == count)
        return;
    const String why = "it ends after " + std::to_string(got) + " of the " + std::to_string(count) + " bytes asked for at byte " +
                       std::to_string(at);
    if (const auto* file = dynamic_cast<const TFileStream*>(this))
        throw EReadError("Cannot read file \"" + file->FileName() + "\": " + why);
    throw EReadError("Stream read error: " + why);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count < 0 || Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

// A count of 0 stands for everything from the source's current position to its end, and the result
// is then that length. If either side throws midway, the chunks already written stay in the
// destination.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count)
{
    if (count < 0)
        throw EFilerError("Cannot copy a negative number of bytes");
    if (count == 0)
        count = std::max<std::int64_t>(0, source.Size() - source.Position());
    // At most 64 KiB are held at once: 150000 bytes go as 65536, 65536 and 18928. With nothing to
    // copy the vector is empty and the loop is skipped.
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

// With size 10 and position 4, an offset of -5 from the current position gives -1 and is refused,
// while -3 from the end gives 7. A target past the end is allowed.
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
    // Comparing with the room left avoids the sum FPosition + count, which could overflow. The
    // check precedes the resize, so a refused write leaves data and position as they were.
    if (FPosition > MaxSize || count > MaxSize - FPosition)
        throw EWriteError("Memory stream too large: " + std::to_string(FPosition) + " + " +
                          std::to_string(count) + " bytes (limit " + std::to_string(MaxSize) + ")");
    // Writing after a seek past the end fills the gap with zeros: at size 4 and position 10, 2
    // bytes make the size 12 and bytes 4 to 9 zero.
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
    std::vector<std::uint8_t> data = ReadToEnd(source, MaxSize);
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
    // fdopen takes the access the descriptor has; it empties nothing.
    static const char* const modes[] = {"rb", "wb", "r+b", "w+b"};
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
    if (count <= 0)
        return 0;
    if (FMode == fmOpenWrite)
        throw EReadError("Cannot read file \"" + FFileName + "\": it is open for writing only");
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
    // Flushing at once hands the buffered bytes to the system, so an error such as a full disk
    // shows up in this call.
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

// Buffered output is flushed first, since fstat knows just what has reached the system. A failure
// gives 0, not an exception.
std::int64_t TFileStream::Size() const
{
    struct stat info{};
    if (std::fflush(FFile) != 0 || fstat(fileno(FFile), &info) != 0)
        return 0;
    return std::int64_t(info.st_size);
}

// ---- whole files ---------------------------------------------------------------------------------

std::vector<std::uint8_t> ReadToEnd(TStream& stream, std::int64_t maxSize)
{
    auto tooLarge = [&](const String& size) {
        const String why = size + " bytes (limit " + std::to_string(maxSize) + ")";
        if (const auto* file = dynamic_cast<const TFileStream*>(&stream))
            throw EReadError("Cannot read file \"" + file->FileName() + "\": " + why);
        throw EReadError("Stream too large: " + why);
    };
    const std::int64_t stated = std::max<std::int64_t>(0, stream.Size() - stream.Position());
    if (stated > maxSize)
        tooLarge(std::to_string(stated));
    // The stated size is only a first guess: /proc says 0, /sys 4096, and a file may grow while
    // it is read. One byte more than stated shows whether the end has come.
    std::vector<std::uint8_t> bytes(std::size_t(stated) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (std::int64_t(have) > maxSize)
                tooLarge("more than " + std::to_string(maxSize));
            bytes.resize(std::min<std::size_t>(std::max<std::size_t>(2 * have, 1 << 16), std::size_t(maxSize) + 1));
        }
        const std::int64_t n = stream.Read(bytes.data() + have, std::int64_t(bytes.size() - have));
        if (n <= 0)
            break;
        have += std::size_t(n);
    }
    if (std::int64_t(have) > maxSize)
        tooLarge("more than " + std::to_string(maxSize));
    bytes.resize(have);
    return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const String& fileName, std::int64_t maxSize)
{
    TFileStream file(fileName, fmOpenRead);
    return ReadToEnd(file, maxSize);
}

namespace {

String FolderOf(const String& path)
{
    const auto slash = path.find_last_of('/');
    return slash == String::npos ? String(".") : slash == 0 ? String("/") : path.substr(0, slash);
}

// The file a name stands for, following symbolic links one by one, since the file a dangling
// link names is the one to create. Errors are errno values.
int ResolveLinks(const String& name, String& target, struct stat& info, bool& exists)
{
    target = name;
    for (int hops = 0;; ++hops) {
        if (lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT)
                return errno;
            exists = false;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            return 0;
        }
        if (hops == 40)
            return ELOOP;
        std::vector<char> link(std::size_t(std::max<off_t>(info.st_size, 255)) + 2);
        const ssize_t n = readlink(target.c_str(), link.data(), link.size());
        if (n < 0)
            return errno;
        if (std::size_t(n) >= link.size() || n == 0)
            return n == 0 ? ENOENT : ENAMETOOLONG;
        const String next(link.data(), std::size_t(n));
        target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
    }
}

// A name for the finished file to be linked under before it is renamed over the old one; the
// same pattern as mkostemp's, so that a stale one is recognisable.
String TempName(const String& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uint8_t random[6] = {};
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random))
        for (std::size_t i = 0; i < sizeof random; ++i)
            random[i] = std::uint8_t(std::rand());
    const auto slash = target.find_last_of('/');
    const String folder = slash == String::npos ? String() : target.substr(0, slash + 1);
    const String base = slash == String::npos ? target : target.substr(slash + 1);
    String name = folder + "." + base.substr(0, 200) + ".tmp-";
    for (std::uint8_t r : random)
        name += letters[r % (sizeof letters - 1)];
    return name;
}

} // namespace

TSafeFileWriter::TSafeFileWriter(const String& fileName) : FFileName(fileName), FTarget(fileName)
{
    if (fileName.empty() || fileName.find('\0') != String::npos)
        throw EFCreateError("Cannot create file \"" + fileName + "\": the name is empty or invalid");
    struct stat info{};
    if (const int error = ResolveLinks(fileName, FTarget, info, FExists))
        Fail(error);
    if (FExists) {
        if (!S_ISREG(info.st_mode))
            throw EFCreateError("Cannot create file \"" + fileName + "\": " + NotRegular(info.st_mode) + LinkedTo());
        // A file that may not be written is not replaced behind its back.
        if (::access(FTarget.c_str(), W_OK) != 0)
            Fail(errno);
    }
    const String folder = FolderOf(FTarget);
    // An unnamed file, where the file system has them, so that nothing is left of a process
    // killed while it writes; it gets a name only once it is whole. Linking it needs /proc or
    // the right to link any open file.
    if (access("/proc/self/fd", X_OK) == 0 || geteuid() == 0) {
        FFile = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, FExists ? 0600 : 0666);
        if (FFile >= 0)
            FUnnamed = true;
        else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            Fail(errno);
    }
    if (FFile < 0) {
        FTemp = TempName(FTarget);
        FTemp.replace(FTemp.size() - 6, 6, "XXXXXX");
        FFile = mkostemp(FTemp.data(), O_CLOEXEC);
        if (FFile < 0) {
            FTemp.clear();
            Fail(errno);
        }
        if (!FExists) {
            const mode_t mask = umask(0);
            umask(mask);
            if (fchmod(FFile, 0666 & ~mask) != 0)
                Fail(errno);
        }
    }
    if (FExists)
        KeepWhatTheFileHas(info.st_uid, info.st_gid, info.st_mode);
}

void TSafeFileWriter::KeepWhatTheFileHas(unsigned owner, unsigned group, unsigned mode)
{
    struct stat now{};
    if (fstat(FFile, &now) != 0)
        Fail(errno);
    if ((now.st_uid != owner || now.st_gid != group) && fchown(FFile, owner, group) != 0) {
        const int error = errno;
        // The saver's own file may take the group it can give (the folder's or its own); a file
        // of another user is not handed over to the saver.
        if (owner != geteuid() || (error != EPERM && error != EINVAL)) {
            Discard();
            throw EFCreateError("Cannot create file \"" + FFileName + "\": it belongs to user " + std::to_string(owner) +
                                " and group " + std::to_string(group) + ", which a new copy made by user " +
                                std::to_string(geteuid()) + " cannot keep (" + std::strerror(error) + ")");
        }
    }
    // After the owner, which clears the set-ID bits.
    if (fchmod(FFile, mode & 07777) != 0)
        Fail(errno);
    // Extended attributes, ACLs among them (system.posix_acl_access).
    ssize_t size = listxattr(FTarget.c_str(), nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP || errno == ENODATA)
            return;
        Fail(errno);
    }
    std::vector<char> names(std::size_t(size) + 1);
    size = listxattr(FTarget.c_str(), names.data(), names.size());
    if (size < 0)
        Fail(errno);
    for (std::size_t at = 0; at < std::size_t(size); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        auto fail = [&](int error) {
            Discard();
            throw EFCreateError("Cannot create file \"" + FFileName + "\": cannot keep its extended attribute " + name + " (" +
                                std::strerror(error) + ")");
        };
        ssize_t length = getxattr(FTarget.c_str(), name, nullptr, 0);
        if (length < 0) {
            if (errno == ENODATA)
                continue;  // gone since it was listed
            fail(errno);
        }
        std::vector<char> value(std::size_t(length) + 1);
        length = getxattr(FTarget.c_str(), name, value.data(), value.size());
        if (length < 0)
            fail(errno);
        value.resize(std::size_t(length));
        if (fsetxattr(FFile, name, value.data(), value.size(), 0) == 0)
            continue;
        const int error = errno;
        // What the new file has already (a security label the system gave it) needs no setting.
        std::vector<char> has(value.size() + 1);
        if (fgetxattr(FFile, name, has.data(), has.size()) != ssize_t(value.size()) ||
            !std::equal(value.begin(), value.end(), has.begin()))
            fail(error);
    }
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
    throw EFCreateError("Cannot create file \"" + FFileName + "\": " + std::strerror(error) + LinkedTo());
}

String TSafeFileWriter::LinkedTo() const
{
    return FTarget == FFileName ? String() : " (it is a link to \"" + FTarget + "\")";
}

void TSafeFileWriter::Write(const void* buffer, std::size_t count)
{
    if (FFile < 0)
        throw EFCreateError("Cannot create file \"" + FFileName + "\": it is already written or given up");
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t n = ::write(FFile, bytes, std::min<std::size_t>(count, SSIZE_MAX));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        bytes += n;
        count -= std::size_t(n);
    }
    // New bytes undo an earlier Flush, so that Commit syncs again.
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

void TSafeFileWriter::LinkUnnamed()
{
    const String self = "/proc/self/fd/" + std::to_string(FFile);
    auto link = [&](const String& name) {
        if (linkat(FFile, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        if (errno == EEXIST)
            return EEXIST;
        return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    // A new file takes its name at once; one that may already be there never replaces it blindly.
    int error = FExists ? EEXIST : link(FTarget);
    if (error == 0)
        return;
    if (error != EEXIST)
        Fail(error);
    // An old file: a name of its own first (never one that is there already, a stale temporary
    // of another run included), then the rename over the old file.
    for (int tries = 0; tries < 100; ++tries) {
        FTemp = TempName(FTarget);
        error = link(FTemp);
        if (error == 0)
            break;
        FTemp.clear();
        if (error != EEXIST)
            Fail(error);
    }
    if (FTemp.empty())
        Fail(EEXIST);
    if (rename(FTemp.c_str(), FTarget.c_str()) != 0)
        Fail(errno);
    FTemp.clear();
}

void TSafeFileWriter::Commit()
{
    if (!FFlushed)
        Flush();
    if (FUnnamed) {
        // Linked while open; the data is on the disk already (fsync).
        LinkUnnamed();
        close(FFile);
        FFile = -1;
    } else {
        // close reports a delayed write error on some file systems (NFS).
        const int fd = FFile;
        FFile = -1;
        if (close(fd) != 0)
            Fail(errno);
        if (rename(FTemp.c_str(), FTarget.c_str()) != 0)
            Fail(errno);
        FTemp.clear();
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(FolderOf(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

bool IsSameFile(const String& a, const String& b)
{
    struct stat first{}, second{};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void SaveFileBytes(const String& fileName, const void* buffer, std::size_t count)
{
    TSafeFileWriter file(fileName);
    file.Write(buffer, count);
    file.Commit();
}

} // namespace qlx
