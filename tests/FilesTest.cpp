// Files and descriptions from a stranger: writes that are whole or not at all, reads that never
// wait on a special file, memory in proportion to a description, and conversions to text that
// give back every value or refuse with the place in the input. The FullDisk cases run only
// from files/fulldisk.sh, which gives them a file system with no room left.
#include "formstream.h"
#include "BmpBuilder.h"
#include "QLXImageButton.h"
#include "forms.h"
#include "reader.h"
#include "formtext.h"
#include "graphics.h"
#include "streams.h"
#include "TestSupport.h"
#include "ProcStatus.h"
#include "pictureset.h"
#include "PngBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <malloc.h>
#include <grp.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qlx;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each test gets a folder of its own, made on construction and removed with all it holds on
// destruction. Hand it on by reference: a copy would remove the folder when it is destroyed, while
// the first object still uses it.
struct TScratch {
    fs::path Dir;
    explicit TScratch(const fs::path& under = fs::temp_directory_path())
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // not a literal.
        std::string pattern = (under / "qlx-files-XXXXXX").string();
        Dir = mkdtemp(pattern.data());
    }
    ~TScratch()
    {
        // The overload with an error code keeps remove_all from throwing, since an exception that
        // leaves a destructor ends the program.
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // Returns a string and not a path, so the result joins with + into commands and messages.
    // Because / binds tighter than +, an expression such as "formc: " + dir / "t.bin" + " is"
    // joins the path first.
    std::string operator/(const std::string& name) const { return (Dir / name).string(); }
};

// Replaces what the file held. The stream is a temporary, so it is flushed and closed at the end
// of the statement, and a tool started on the next line sees the whole content.
void Put(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads until the end is reached and never asks for the size, so it also gives the true content of
// /proc and /sys files, against which the library's reads are compared. A file that cannot be
// opened gives an empty string.
std::string Get(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a folder holds besides the names given: a temporary left behind shows up here.
std::vector<std::string> Others(const fs::path& dir, std::initializer_list<std::string> known)
{
    std::vector<std::string> others;
    // The iterator lists hidden names too, so a temporary that begins with a dot is found, but it
    // does not go down into subfolders.
    for (auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end())
            others.push_back(name);
    }
    return others;
}

// Code is the exit status, or -1 when the command did not end by exiting, which no case expects.
// Err holds all that was written to standard error.
struct TRun {
    int Code;
    std::string Err;
};

// The command goes through the shell, so paths in it must be wrapped with Q. Standard error is
// sent to a hidden file inside dir, read back and then deleted.
TRun RunTool(const std::string& command, const TScratch& dir)
{
    const std::string err = dir / ".stderr";
    const int status = std::system((command + " 2>'" + err + "'").c_str());
    TRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Get(err)};
    // Deleted before returning, because the tests list the same folder afterwards with Others and
    // would report this file as one left behind.
    fs::remove(err);
    return run;
}

// Quotes a path for the shell. Single quotes keep every character literal except the single quote
// itself, so the text passed in must not contain one.
std::string Q(const std::string& s) { return "'" + s + "'"; }

void SmallBitmap(TBitmap& bitmap)
{
    LoadResourceBitmap(bitmap, "QLXImageButton1.Glyph");
}

// Runs body, which must raise E with a message containing `says`, within five seconds. An open
// that waits on a FIFO is released by opening the FIFO's other end, so a fault fails the test
// instead of hanging it.
template <class E>
void ExpectRefusedAtOnce(const std::string& fifo, const std::string& says, std::function<void()> body)
{
    // The body runs on a thread of its own and reports through a string: empty for the right class
    // with the right words, otherwise a description of what came instead. The async policy
    // matters, as a deferred task would not start until it is waited for and wait_for would never
    // report a timeout.
    auto outcome = std::async(std::launch::async, [&]() -> std::string {
        try {
            body();
            return "no error";
        } catch (const E& e) {
            return e.Message().find(says) == std::string::npos ? "the message \"" + e.Message() + "\"" : "";
        } catch (const Exception& e) {
            return "another class: " + e.Message();
        }
    });
    if (outcome.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        // On Linux, opening a FIFO for reading and writing does not wait and counts as both ends,
        // so it releases a blocked reader as well as a blocked writer. The descriptor stays open
        // until the thread has finished. Without this the future's destructor would wait for the
        // blocked thread for ever.
        const int other = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        outcome.wait();
        close(other);
        ADD_FAILURE() << "blocked on the FIFO (" << says << ")";
        return;
    }
    // get() also rethrows an exception that neither handler caught, so one from outside the
    // Exception family still fails the test.
    EXPECT_EQ(outcome.get(), "") << says;
}

} // namespace

// Each case is run with a path and must raise at once with the given words. The FIFO would block a
// plain open, and /dev/zero would never come to an end.
TEST(SpecialFiles, NoReadOrWriteWaitsOnAFifoAndEachNamesWhatItFound)
{
    TScratch dir;
    const std::string fifo = dir / "fifo.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.Dir.string();
    TBitmap bitmap;
    SmallBitmap(bitmap);
    struct TCase {
        const char* What;
        std::string Path;
        // Chooses the class expected: EFCreateError where the body creates or saves a file,
        // EFOpenError where it opens an existing one. Opening with fmOpenWrite belongs to the
        // second kind.
        bool Create;
        std::string Says;
        std::function<void(const std::string&)> Body;
    };
    const std::vector<TCase> cases = {
        {"a picture from a FIFO", fifo, false, "Not a regular file", [](auto& p) { TBitmap b; b.LoadFromFile(p); }},
        {"a picture from a directory", folder, false, "Is a directory", [](auto& p) { TBitmap b; b.LoadFromFile(p); }},
        {"a picture from /dev/zero", "/dev/zero", false, "Not a regular file", [](auto& p) { TBitmap b; b.LoadFromFile(p); }},
        {"a file stream on a FIFO", fifo, false, "Not a regular file", [](auto& p) { TFileStream s(p, fmOpenRead); }},
        {"a file stream to write a FIFO", fifo, false, "Not a regular file", [](auto& p) { TFileStream s(p, fmOpenWrite); }},
        {"a memory stream from a FIFO", fifo, false, "Not a regular file", [](auto& p) { TMemoryStream m; m.LoadFromFile(p); }},
        {"a whole file from /dev/zero", "/dev/zero", false, "Not a regular file", [](auto& p) { ReadWholeFile(p); }},
        {"a created file stream on a FIFO", fifo, true, "Not a regular file", [](auto& p) { TFileStream s(p, fmCreate); }},
        {"a picture saved onto a FIFO", fifo, true, "Not a regular file", [&](auto& p) { bitmap.SaveToFile(p); }},
        {"a picture saved onto a directory", folder + "/sub.bmp", true, "Is a directory",
         [&](auto& p) { fs::create_directory(p); bitmap.SaveToFile(p); }},
        {"a memory stream saved onto a FIFO", fifo, true, "Not a regular file", [](auto& p) { TMemoryStream().SaveToFile(p); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        if (c.Create)
            ExpectRefusedAtOnce<EFCreateError>(fifo, c.Says, [&] { c.Body(c.Path); });
        else
            ExpectRefusedAtOnce<EFOpenError>(fifo, c.Says, [&] { c.Body(c.Path); });
    }
    // The FIFO is still a FIFO: nothing was put in its place.
    struct stat info{};
    // The check is on the type of what the path names now. A save that wrote a new file and moved
    // it over the name would have left a regular file here.
    ASSERT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The special files are reached in two ways, as an argument of the tool and through a {file} block
// inside an ordinary description. The second kind must also tell the place in the description.
TEST(SpecialFiles, TheToolsRefuseAFifoADirectoryAndADeviceWithTheirReason)
{
    TScratch dir;
    const std::string fifo = dir / "fifo.dfm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string formc = FORMC_PATH, preview = PREVIEW_PATH;
    // timeout: a tool that waits on the FIFO fails the case instead of hanging the suite.
    const std::string t = "timeout 10 ";
    // The dot names the folder itself. The message expected for it says 2:22, which is the opening
    // quote: on the second line two spaces, ten characters of name, " = ", "{file" and a space
    // fill columns 1 to 21.
    Put(dir / "dir.dfm", "object A: T\n  Glyph.Data = {file '.'}\nend\n");
    Put(dir / "zero.dfm", "object A: T\n  Glyph.Data = {file '/dev/zero'}\nend\n");
    Put(dir / "fifoblock.dfm", "object A: T\n  Glyph.Data = {file 'fifo.dfm'}\nend\n");
    const struct {
        std::string Command, Says;
    } cases[] = {
        {formc + " " + Q(fifo) + " " + Q(dir / "out.bin"), "Cannot open file \"" + fifo + "\": Not a regular file"},
        {formc + " --text " + Q(fifo) + " " + Q(dir / "out.dfm"), "Not a regular file"},
        {formc + " --dump " + Q(fifo), "Not a regular file"},
        {formc + " " + Q(dir.Dir.string()) + " " + Q(dir / "out.bin"), "Is a directory"},
        {formc + " " + Q(dir / "dir.dfm") + " " + Q(dir / "out.bin"), "dir.dfm:2:22: cannot read file '.': Cannot open file"},
        {formc + " " + Q(dir / "dir.dfm") + " " + Q(dir / "out.bin"), "Is a directory"},
        {formc + " " + Q(dir / "zero.dfm") + " " + Q(dir / "out.bin"), "cannot read file '/dev/zero': Cannot open file \"/dev/zero\": Not a regular file"},
        {formc + " " + Q(dir / "fifoblock.dfm") + " " + Q(dir / "out.bin"), "Not a regular file"},
        {preview + " --form " + Q(fifo) + " " + Q(dir / "out.png"), "Not a regular file"},
        {preview + " --form " + Q(dir / "zero.dfm") + " " + Q(dir / "out.png"), "Not a regular file"},
        {preview + " --form " + Q(dir.Dir.string()) + " " + Q(dir / "out.png"), "Is a directory"},
        {preview + " --save " + Q(fifo) + " " + Q(dir / "out.png"), "Cannot create file \"" + fifo + "\": Not a regular file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Command);
        // timeout ends a waiting tool and then returns 124, so the check for exit code 1 tells a
        // refusal from a wait.
        const TRun run = RunTool(t + c.Command, dir);
        EXPECT_EQ(run.Code, 1) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        // The path exists, so a message that calls it missing would send the user looking for the
        // wrong thing.
        EXPECT_EQ(run.Err.find("no such file"), std::string::npos) << run.Err;
    }
    // Only the four inputs may remain. None of the outputs named in the commands, out.bin, out.dfm
    // or out.png, was created by a refused run.
    EXPECT_EQ(Others(dir.Dir, {"fifo.dfm", "dir.dfm", "zero.dfm", "fifoblock.dfm"}), std::vector<std::string>{});
}

TEST(WholeOrNothing, AFailedRunOfTheToolsLeavesEveryFileAsItWas)
{
    TScratch dir;
    const std::string formc = FORMC_PATH, preview = PREVIEW_PATH;
    // The property on the second line has no value, so a tool that got as far as reading this
    // would complain about the text. The case that names it as both input and output expects
    // another message, which shows that the comparison of the two files comes first.
    const std::string broken = "object A: T\n  X = \n";
    Put(dir / "src.dfm", broken);
    Put(dir / "keep.dfm", "kept text");
    // Four bytes of signature, a length byte of 6 and the six letters of the class make 11 bytes,
    // and the data stops where the form's name should begin. Hence the offset 11 in the message
    // expected below.
    Put(dir / "bad.bin", "TPF0\x06TForm1");
    Put(dir / "out.png", "kept picture");
    struct {
        std::string Command, Says;
    } cases[] = {
        // Its own source as the output: refused before the source is read, and not lost.
        {formc + " " + Q(dir / "src.dfm") + " " + Q(dir / "src.dfm"), "src.dfm is the input " + dir / "src.dfm" + " itself; nothing read or written"},
        {formc + " --text " + Q(dir / "bad.bin") + " " + Q(dir / "keep.dfm"), "unexpected end of data at offset 11"},
        // The picture is made, but not written while the description cannot be.
        {preview + " --design --save /missing/x.dfm " + Q(dir / "out.png"), "Cannot create file \"/missing/x.dfm\": No such file or directory"},
        {preview + " --save " + Q(dir / "keep.dfm") + " " + Q(dir / "out.gif"), "the name must end in .bmp or .png"},
    };
    // All the files are checked after each run, not just the ones the command names, so a case
    // cannot damage what a later case relies on without being noticed.
    for (auto& c : cases) {
        SCOPED_TRACE(c.Command);
        const TRun run = RunTool(c.Command, dir);
        EXPECT_EQ(run.Code, 1) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_EQ(Get(dir / "src.dfm"), broken);
        EXPECT_EQ(Get(dir / "keep.dfm"), "kept text");
        EXPECT_EQ(Get(dir / "out.png"), "kept picture");
        EXPECT_EQ(Others(dir.Dir, {"src.dfm", "keep.dfm", "bad.bin", "out.png"}), std::vector<std::string>{});
    }
}

// The save goes to a link. The link must survive as a link, the file behind it must get the new
// content, and that file must keep the permissions it had.
TEST(WholeOrNothing, ASaveKeepsTheModeOfTheFileItReplacesAndTheLinkToIt)
{
    TScratch dir;
    TBitmap bitmap;
    SmallBitmap(bitmap);
    Put(dir / "real.bmp", "old");
    // A mode that differs from what a new file gets under the common umask of 022, which is 0644,
    // so that finding 0640 afterwards means it was carried over.
    ASSERT_EQ(chmod((dir / "real.bmp").c_str(), 0640), 0);
    // The target is relative and counts from the folder that holds the link, not from the folder
    // the test runs in.
    fs::create_symlink("real.bmp", dir / "link.bmp");
    bitmap.SaveToFile(dir / "link.bmp");
    EXPECT_TRUE(fs::is_symlink(dir / "link.bmp"));
    struct stat info{};
    ASSERT_EQ(stat((dir / "real.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    TBitmap back;
    // Loading through the real name shows that the picture landed in the target. The old content,
    // the word "old", is no picture and could not be loaded.
    back.LoadFromFile(dir / "real.bmp");
    EXPECT_EQ(back.Width(), bitmap.Width());
    EXPECT_EQ(Others(dir.Dir, {"real.bmp", "link.bmp"}), std::vector<std::string>{});
}

// ---- saves that keep what they replace ------------------------------------------------------

namespace {

// Gives an empty string when the path is no link or does not exist. A link that was replaced by a
// file therefore shows up as a failed comparison and not as an exception.
std::string LinkText(const std::string& path)
{
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// Turns the result of a save into text that can be compared: empty when it went through, the
// message when it raised EFCreateError, and a marked message for another class of Exception. As
// plain text it can also be sent through a pipe from a child process.
std::string Refusal(const std::function<void()>& body)
{
    try {
        body();
    } catch (const EFCreateError& e) {
        return e.Message();
    } catch (const Exception& e) {
        return "another class: " + e.Message();
    }
    return "";
}

// The new content is as long as the "old" that the tests put there, so it is the content and not
// the size that tells them apart.
void SaveNew(const std::string& path) { SaveFileBytes(path, "new", 3); }

// Returns the raw value, which may contain zero bytes, so the string is built with its length. A
// failure gives the reason in brackets, which no stored value equals and which then appears in the
// test's output. A value above 4096 bytes counts as a failure too.
std::string Attribute(const std::string& path, const char* name)
{
    std::vector<char> value(4096);
    const ssize_t n = getxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value.data(), std::size_t(n));
}

// An access ACL in the kernel's form: the owner rw-, user 12345 r--, the group r--, mask r--,
// others ---.
std::string AclWithANamedUser()
{
    // Numbers go in with the low byte first. The entry for the named user, tag 2, permission 4 and
    // id 12345 (0x3039), becomes 02 00 04 00 39 30 00 00. With the leading 4 bytes and five
    // entries of 8 the value is 44 bytes long.
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        return std::string{char(tag), char(tag >> 8), char(perm), char(perm >> 8)} + u32(id);
    };
    // The entries stand in ascending order of tag, which the kernel demands, and a list with a
    // named user needs a mask entry. The id ~0u marks entries that name no particular user. Owner
    // 6, mask 4 and others 0 agree with the mode 0640 that the test gives the file.
    return u32(2) + entry(0x01, 6, ~0u) + entry(0x02, 4, 12345) + entry(0x04, 4, ~0u) + entry(0x10, 4, ~0u) +
           entry(0x20, 0, ~0u);
}

} // namespace

// Each case builds a small tree of files, folders and links, saves through one name, and then
// compares the whole tree with what should be there. The links must keep their text whether the
// save is carried out or refused.
TEST(Saves, ALinkStaysALinkAndTheFileItNamesIsReplacedOrCreatedOrTheSaveIsRefused)
{
    const struct {
        const char* What;
        // A target that begins with "$/" stands for a full path inside the scratch folder, whose
        // name is not known until the case runs. Other targets are relative to the folder of the
        // link: a to sub/b and sub/b to c.dat lead to sub/c.dat, not to c.dat at the top.
        std::vector<std::pair<std::string, std::string>> Links;  // name, what it names
        std::vector<std::string> Files, Folders;                 // there before, holding "old"
        std::string Save, Written;                               // Written empty: refused
        std::string Says;
    } cases[] = {
        {"a dangling link", {{"link", "new.dat"}}, {}, {}, "link", "new.dat", ""},
        {"a dangling link by its full path", {{"link", "$/abs.dat"}}, {}, {}, "link", "abs.dat", ""},
        {"a chain of links to a file", {{"a", "b"}, {"b", "real.dat"}}, {"real.dat"}, {}, "a", "real.dat", ""},
        {"a chain of links that ends nowhere", {{"a", "b"}, {"b", "c.dat"}}, {}, {}, "a", "c.dat", ""},
        {"a link in a folder, named from that folder", {{"sub/link", "../real.dat"}}, {"real.dat"}, {"sub"}, "sub/link",
         "real.dat", ""},
        {"a link to a link in another folder", {{"a", "sub/b"}, {"sub/b", "c.dat"}}, {}, {"sub"}, "a", "sub/c.dat", ""},
        {"a loop of two links", {{"a", "b"}, {"b", "a"}}, {}, {}, "a", "", "Too many levels of symbolic links"},
        {"a link to itself", {{"a", "a"}}, {}, {}, "a", "", "Too many levels of symbolic links"},
        {"a link into a folder that is not there", {{"a", "nowhere/x.dat"}}, {}, {}, "a", "",
         "No such file or directory (it is a link to \"$/nowhere/x.dat\")"},
        {"a link to a folder", {{"a", "sub"}}, {}, {"sub"}, "a", "", "Is a directory (it is a link to \"$/sub\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TScratch dir;
        // Turns "$/abs.dat" into the scratch folder's path followed by /abs.dat and leaves other
        // names as they are. It is used both to make the links and to check them, so the two
        // always agree.
        auto at = [&](std::string name) {
            if (name.starts_with("$/"))
                name = dir / name.substr(2);
            return name;
        };
        // Folders come first, since files and links such as sub/link are made inside them. The
        // links can come in any order, because making a link does not need its target to exist.
        for (auto& folder : c.Folders)
            fs::create_directory(dir / folder);
        for (auto& file : c.Files)
            Put(dir / file, "old");
        for (auto& [link, target] : c.Links)
            fs::create_symlink(at(target), dir / link);
        const std::string refusal = Refusal([&] { SaveNew(dir / c.Save); });
        if (c.Written.empty()) {
            std::string says = c.Says;
            // Just the dollar sign is replaced, and the slash after it stays, so "$/sub" becomes
            // the scratch folder's path and "/sub".
            if (const auto dollar = says.find("$/"); dollar != std::string::npos)
                says.replace(dollar, 1, dir.Dir.string());
            EXPECT_NE(refusal.find("Cannot create file \"" + dir / c.Save + "\": " + says), std::string::npos) << refusal;
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(Get(dir / c.Written), "new");
        }
        for (auto& [link, target] : c.Links)
            EXPECT_EQ(LinkText(dir / link), at(target)) << link << " is still the same link";
        for (auto& file : c.Files) {
            if (file != c.Written) {
                EXPECT_EQ(Get(dir / file), "old") << file;
            }
        }
        // Nothing else: no temporary, and no file where a link was.
        std::vector<std::string> there;
        // The recursive iterator lists a link to a folder but does not enter it, so nothing is
        // counted twice.
        for (auto& entry : fs::recursive_directory_iterator(dir.Dir))
            there.push_back(entry.path().lexically_relative(dir.Dir).string());
        std::vector<std::string> expected = c.Folders;
        for (auto& [link, target] : c.Links)
            expected.push_back(link);
        for (auto& file : c.Files)
            expected.push_back(file);
        // Written is added unless it was there already. A replaced real.dat is in the list through
        // Files, while a new.dat made through a dangling link is not.
        if (!c.Written.empty() && std::find(expected.begin(), expected.end(), c.Written) == expected.end())
            expected.push_back(c.Written);
        // A folder is listed in no particular order, so both lists are sorted before they are
        // compared.
        std::sort(there.begin(), there.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(there, expected);
    }
}

// The save puts a new file in the old one's place, so whatever belongs to the file and not to its
// content has to be carried over. The test skips itself where the file system cannot store an
// attribute or an access list.
TEST(Saves, TheModeExtendedAttributesAndAccessListOfTheOldFileAreKept)
{
    TScratch dir;
    const std::string file = dir / "kept.dat";
    Put(file, "old");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (setxattr(file.c_str(), "user.qlx.note", "kept", 4, 0) != 0)
        GTEST_SKIP() << "the file system of " << dir.Dir << " has no extended attributes: " << std::strerror(errno);
    const std::string acl = AclWithANamedUser();
    if (setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "the file system of " << dir.Dir << " has no access lists: " << std::strerror(errno);
    // The list is read back after setting it, and this is what the saved file is compared with.
    // That way it does not matter whether the kernel returns the same bytes it was given.
    const std::string aclAsStored = Attribute(file, "system.posix_acl_access");
    struct stat before{};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    SaveNew(file);
    EXPECT_EQ(Get(file), "new");
    struct stat after{};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // The old file and its replacement exist at the same time until the replacement takes the
    // name, so their inode numbers differ. An equal number would mean that the old file was
    // written in place, and the checks below would prove nothing.
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file took the old one's place";
    // The mask 07777 takes in the setuid, setgid and sticky bits beside the nine permission bits.
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(Attribute(file, "user.qlx.note"), "kept");
    EXPECT_EQ(Attribute(file, "system.posix_acl_access"), aclAsStored);
    EXPECT_EQ(Others(dir.Dir, {"kept.dat"}), std::vector<std::string>{});
}

// A new file belongs to whoever makes it, so a saver without privileges cannot always reproduce
// owner and group. The rule in the table: another user's file is refused, while the saver's own
// file in a group it is not in is saved and moves to the saver's group, 4343 being kept and 4545
// becoming 4444.
TEST(Saves, OwnerAndGroupAreKeptWhereTheSaverMaySetThemAndAnotherUsersFileIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to make files of other users and to save as one";
    // The saver: user 4242, its own group 4444, and a member of the shared group 4343.
    constexpr uid_t saver = 4242, other = 4141;
    constexpr gid_t own = 4444, shared = 4343, foreign = 4545;
    // The six rows vary who owns the file, its group, the kind of folder and who saves. Zero can
    // mean a refusal in GroupAfter because no row expects a file to end up in root's group.
    const struct {
        const char* What;
        bool SharedFolder;  // setgid, of the shared group
        uid_t Owner;
        gid_t Group;
        bool AsRoot;
        gid_t GroupAfter;   // 0: refused
    } cases[] = {
        {"the saver's file of a group it is in", false, saver, shared, false, shared},
        {"the saver's file in the shared folder", true, saver, shared, false, shared},
        {"another user's file in the shared folder", true, other, shared, false, 0},
        {"another user's file in a plain folder", false, other, own, false, 0},
        {"the saver's file of a group it is not in", false, saver, foreign, false, own},
        {"root saves another user's file", false, other, foreign, true, foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TScratch dir;
        const std::string folder = dir / "folder", file = folder + "/f.dat";
        fs::create_directory(folder);
        // The setgid bit set with the mode makes new files in the folder take its group, 4343, and
        // not the group of the process that makes them. The chmod is explicit because the mode
        // given at creation is cut by the umask.
        ASSERT_EQ(chown(folder.c_str(), 0, c.SharedFolder ? shared : 0), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.SharedFolder ? 02777 : 0777), 0);
        // mkdtemp makes the folder for its owner alone. Without this the saver, user 4242, could
        // not even reach the file, and the case would fail for the wrong reason.
        ASSERT_EQ(chmod(dir.Dir.c_str(), 0755), 0);
        Put(file, "old");
        ASSERT_EQ(chown(file.c_str(), c.Owner, c.Group), 0);
        ASSERT_EQ(chmod(file.c_str(), 0664), 0);
        std::string refusal;
        if (c.AsRoot) {
            refusal = Refusal([&] { SaveNew(file); });
        } else {
            // The save has to run in a child process, because root that changes to an ordinary
            // user cannot change back, and the next cases need root again. The child's result
            // comes back through this pipe.
            int pipeFds[2];
            ASSERT_EQ(pipe(pipeFds), 0);
            const pid_t child = fork();
            if (child == 0) {
                const gid_t groups[] = {shared};
                std::string message = "could not become the saver";
                // The order is fixed: setting the groups needs root's rights, and setuid gives
                // them up. If one step fails the message stays as set above and the comparison in
                // the parent fails.
                if (setgroups(1, groups) == 0 && setgid(own) == 0 && setuid(saver) == 0)
                    message = Refusal([&] { SaveNew(file); });
                (void)!write(pipeFds[1], message.data(), message.size());
                // _exit leaves at once without running destructors. Going on would destroy the
                // child's copy of dir and delete the folder the parent is about to check.
                _exit(0);
            }
            // The parent has to close its writing end, otherwise the loop below would never see
            // the end of the pipe.
            close(pipeFds[1]);
            char buffer[1024];
            for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
                refusal.append(buffer, std::size_t(n));
            close(pipeFds[0]);
            waitpid(child, nullptr, 0);
        }
        struct stat info{};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        if (c.GroupAfter == 0) {
            // The whole message is compared, including the numbers of the owner, the group and the
            // saver.
            EXPECT_EQ(refusal, "Cannot create file \"" + file + "\": it belongs to user " + std::to_string(c.Owner) + " and group " +
                                   std::to_string(c.Group) + ", which a new copy made by user 4242 cannot keep (Operation not permitted)");
            EXPECT_EQ(Get(file), "old");
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_EQ(Get(file), "new");
        }
        // The owner is the same in all six cases: a refused save leaves the file alone, an
        // accepted one was made by the owner or by root, who can hand the new file to the owner.
        EXPECT_EQ(info.st_uid, c.Owner);
        EXPECT_EQ(info.st_gid, c.GroupAfter ? c.GroupAfter : c.Group);
        EXPECT_EQ(info.st_mode & 07777, 0664u);
        EXPECT_EQ(Others(folder, {"f.dat"}), std::vector<std::string>{});
    }
}

TEST(Saves, AKilledSaveLeavesNoTemporaryAndAStaleOneIsNeverTakenForTheFile)
{
    TScratch dir;
    // Tries whether the file system supports files without a name, which the kernel drops when
    // their last descriptor is closed. Where it does not, a killed process cannot be expected to
    // leave nothing, and the test is skipped.
    const int probe = open(dir.Dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system of " << dir.Dir << " has no unnamed temporary files: " << std::strerror(errno);
    close(probe);
    Put(dir / "old.dat", "old");
    // Of the library's own pattern: a stale temporary, and a link named like one.
    Put(dir / ".old.dat.tmp-AAAAAA", "stale");
    // If a save opened this name as its temporary, it would write through the link into old.dat
    // itself.
    fs::create_symlink("old.dat", dir / ".old.dat.tmp-BBBBBB");
    // Once for a name that exists and once for a name that does not. After the kill old.dat must
    // hold its old content and new.dat must not exist, as it is missing from the known names
    // below.
    for (const char* name : {"old.dat", "new.dat"}) {
        SCOPED_TRACE(name);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t child = fork();
        if (child == 0) {
            // The child writes a megabyte, reports it with one byte and then sleeps with the
            // writer still alive. Neither the end of the save nor the writer's destructor gets to
            // run, which is the state the kill is meant to hit.
            TSafeFileWriter writer(dir / name);
            const std::vector<char> block(1 << 20, 'x');
            writer.Write(block.data(), block.size());
            (void)!write(pipeFds[1], "w", 1);
            pause();
            _exit(0);
        }
        close(pipeFds[1]);
        char written = 0;
        // Waits until the child has really written. If the child dies earlier the pipe closes,
        // read returns 0 and the check fails without hanging, because the parent has closed its
        // own writing end.
        EXPECT_EQ(read(pipeFds[0], &written, 1), 1);
        close(pipeFds[0]);
        // SIGKILL cannot be caught, so the child has no chance to tidy up.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(Get(dir / "old.dat"), "old");
        EXPECT_EQ(Others(dir.Dir, {"old.dat", ".old.dat.tmp-AAAAAA", ".old.dat.tmp-BBBBBB"}), std::vector<std::string>{});
    }
    // An ordinary save beside the two leftovers must neither use nor remove them.
    SaveNew(dir / "old.dat");
    EXPECT_EQ(Get(dir / "old.dat"), "new");
    EXPECT_EQ(Get(dir / ".old.dat.tmp-AAAAAA"), "stale");
    EXPECT_EQ(LinkText(dir / ".old.dat.tmp-BBBBBB"), "old.dat");
    // Named like a temporary, it is still the file to save.
    SaveFileBytes(dir / ".old.dat.tmp-AAAAAA", "fresh", 5);
    EXPECT_EQ(Get(dir / ".old.dat.tmp-AAAAAA"), "fresh");
    EXPECT_EQ(Get(dir / "old.dat"), "new");
    EXPECT_EQ(Others(dir.Dir, {"old.dat", ".old.dat.tmp-AAAAAA", ".old.dat.tmp-BBBBBB"}), std::vector<std::string>{});
}

// A path can reach the same file under another name, so the cases use equal names, a hard link and
// symbolic links on either side. In each the tool must stop with its message, before it reads or
// writes anything.
TEST(Saves, AToolWhoseOutputIsItsInputRefusesBeforeReadingIt)
{
    TScratch dir;
    const std::string formc = FORMC_PATH;
    // The designer's window would open and wait for its user: a run that gets that far is ended.
    const std::string designer = "timeout 20 " + std::string(DESIGNER_PATH);
    const std::string source = "object Form1: TForm1\n  Tag = 1\nend\n";
    Put(dir / "same.dfm", source);
    ASSERT_EQ(RunTool(formc + " " + Q(dir / "same.dfm") + " " + Q(dir / "t.bin"), dir).Code, 0);
    const std::string stream = Get(dir / "t.bin");
    // A hard link is a second name with nothing in it that points to the first, so comparing
    // paths, even with links resolved, does not show that the two are one file.
    fs::create_hard_link(dir / "same.dfm", dir / "hard.dfm");
    fs::create_symlink("t.bin", dir / "link.bin");
    Put(dir / "shot.png", "old");
    fs::create_symlink("shot.png", dir / "shot.dfm");
    // Here there is no file yet whose identity could be compared. That the two outputs meet can be
    // told only from where the links lead.
    fs::create_symlink("made.png", dir / "new.png"); // two links to one file not there yet
    fs::create_symlink("made.png", dir / "new.dfm");
    const struct {
        std::string Command;
        int Code;
        std::string Says;
    } cases[] = {
        {formc + " " + Q(dir / "same.dfm") + " " + Q(dir / "same.dfm"), 1, "formc: " + dir / "same.dfm" + " is the input "},
        {formc + " " + Q(dir / "same.dfm") + " " + Q(dir / "hard.dfm"), 1, "formc: " + dir / "hard.dfm" + " is the input "},
        {formc + " --text " + Q(dir / "t.bin") + " " + Q(dir / "t.bin"), 1, "formc: " + dir / "t.bin" + " is the input "},
        {formc + " --text " + Q(dir / "t.bin") + " " + Q(dir / "link.bin"), 1, "formc: " + dir / "link.bin" + " is the input "},
        {formc + " --text " + Q(dir / "link.bin") + " " + Q(dir / "t.bin"), 1, "formc: " + dir / "t.bin" + " is the input "},
        {designer + " " + Q(dir / "same.dfm") + " --record " + Q(dir / "hard.dfm"), 2,
         "qlx-designer: --record " + dir / "hard.dfm" + " is the description "},
        {designer + " " + Q(dir / "same.dfm") + " --state " + Q(dir / "same.dfm"), 2,
         "qlx-designer: --state " + dir / "same.dfm" + " is the description "},
        {designer + " --record " + Q(dir / "t.bin") + " --state " + Q(dir / "link.bin"), 2,
         "qlx-designer: --record " + dir / "t.bin" + " is the --state file "},
        // Two outputs of one run in one file: the second took the first's place.
        {PREVIEW_PATH + std::string(" --form ") + Q(dir / "same.dfm") + " --save " + Q(dir / "shot.dfm") + " " +
             Q(dir / "shot.png"), 2, "preview: --save " + dir / "shot.dfm" + " and the picture " + dir / "shot.png" + " are the same file"},
        {PREVIEW_PATH + std::string(" --form ") + Q(dir / "same.dfm") + " --save " + Q(dir / "new.dfm") + " " +
             Q(dir / "new.png"), 2, "preview: --save " + dir / "new.dfm" + " and the picture " + dir / "new.png" + " are the same file"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Command);
        const TRun run = RunTool(c.Command, dir);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("nothing read or written"), std::string::npos) << run.Err;
        EXPECT_EQ(Get(dir / "same.dfm"), source);
        EXPECT_EQ(Get(dir / "t.bin"), stream);
        EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
        EXPECT_EQ(Get(dir / "shot.png"), "old");
    }
    // made.png is not among the known names, so neither of the two dangling links was written
    // through.
    EXPECT_EQ(Others(dir.Dir, {"same.dfm", "hard.dfm", "t.bin", "link.bin", "shot.png", "shot.dfm", "new.png", "new.dfm"}),
              std::vector<std::string>{});
}

// ---- reads that go to the end, and say why they fail ----------------------------------------

TEST(Reads, FilesWhoseSizeTheSystemMisstatesAreReadToTheirEnd)
{
    // Files under /proc state a size of 0 although they have content, and files under /sys usually
    // state a whole page although they hold a few bytes. A read that trusts the size would return
    // too little in the first case and expect too much in the second.
    std::vector<std::string> files = {"/proc/self/cmdline", "/proc/version"};
    for (const char* sys : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/devices/system/cpu/online", "/sys/power/state"})
        if (access(sys, R_OK) == 0) {
            files.push_back(sys);
            break;
        }
    // A size of 2 means that the loop added nothing. The test reports that and still goes on with
    // the two files of /proc.
    if (files.size() == 2)
        ADD_FAILURE() << "no readable file of /sys found: the case of a size stated too large goes untried";
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string expected = Get(file);
        ASSERT_FALSE(expected.empty());
        struct stat info{};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        // Checks the premise: if the stated size were right, the reads below would pass without
        // showing anything.
        EXPECT_NE(std::size_t(info.st_size), expected.size()) << "the system states the size rightly here";
        const Bytes whole = ReadWholeFile(file);
        EXPECT_EQ(std::string(whole.begin(), whole.end()), expected);
        TMemoryStream memory;
        memory.LoadFromFile(file);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memory.Memory()), std::size_t(memory.Size())), expected);
        // With a limit one byte below the real length the read must raise. The limit is thus held
        // against the bytes that arrive, since a stated size of 0 would pass it.
        EXPECT_THROW(ReadWholeFile(file, std::int64_t(expected.size()) - 1), EReadError);
    }
}

// The messages are compared whole. A read that runs past the end has to say how much there was,
// how much was wanted and where it began: three.dat holds 3 bytes, so asking for 10 gives "3 of
// the 10 bytes asked for at byte 0".
TEST(Reads, EveryReadErrorNamesTheFileAndTheReason)
{
    TScratch dir;
    const std::string shortFile = dir / "three.dat";
    Put(shortFile, "abc");
    char buffer[16];
    const struct {
        const char* What;
        std::function<void()> Body;
        std::string Says;
    } cases[] = {
        {"memory that cannot be read", [] { ReadWholeFile("/proc/self/mem"); }, "Cannot read file \"/proc/self/mem\": Input/output error"},
        {"a memory stream from it", [] { TMemoryStream m; m.LoadFromFile("/proc/self/mem"); },
         "Cannot read file \"/proc/self/mem\": Input/output error"},
        {"past the end of a file", [&] { TFileStream f(shortFile, fmOpenRead); f.ReadBuffer(buffer, 10); },
         "Cannot read file \"" + shortFile + "\": it ends after 3 of the 10 bytes asked for at byte 0"},
        {"a file open for writing only", [&] { TFileStream f(shortFile, fmOpenWrite); f.ReadBuffer(buffer, 1); },
         "Cannot read file \"" + shortFile + "\": it is open for writing only"},
        {"past the end of a memory stream", [&] { TMemoryStream m; m.SetSize(2); m.ReadBuffer(buffer, 3); },
         "Stream read error: it ends after 2 of the 3 bytes asked for at byte 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            c.Body();
            ADD_FAILURE() << "read";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), c.Says);
        }
    }
}

// ---- a full disk ---------------------------------------------------------------------------

namespace {

// The folder files/fulldisk.sh made: a small tmpfs of its own (as root), which the test fills
// to the last byte, or any folder under the LD_PRELOAD shim, which fails every write there.
const char* FullDiskDir() { return std::getenv("QLX_FULL_DISK"); }

// Puts four known files into the folder, takes the remaining room where that is needed, and
// empties the folder again after each test. A test then tries to write and calls ExpectAsItWas.
class FullDisk : public testing::Test {
protected:
    void SetUp() override
    {
        if (!FullDiskDir())
            GTEST_SKIP() << "run by tests/files/fulldisk.sh";
        Dir = FullDiskDir();
        // The old files are written before the filler, while there is still room for them.
        for (auto& [name, bytes] : Old)
            Put(Dir + "/" + name, bytes);
        if (std::string(std::getenv("QLX_FULL_DISK_KIND") ? std::getenv("QLX_FULL_DISK_KIND") : "") == "tmpfs") {
            // To the brim, then whatever a page or two more would hold too.
            const int fd = open((Dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            std::vector<char> block(4096, 'x');
            // The size halves from 4096 down to 1, and each size is written until a write fails or
            // comes up short. After the last round not even a single byte fits.
            for (std::size_t size = block.size(); size > 0; size /= 2)
                while (write(fd, block.data(), size) == ssize_t(size)) {
                }
            close(fd);
        }
    }
    void TearDown() override
    {
        // googletest calls TearDown even when SetUp skipped the test, and then Dir is empty, hence
        // the same question again. Everything in the folder is deleted, so the variable must name
        // a folder kept for these tests alone.
        if (FullDiskDir())
            for (auto& entry : fs::directory_iterator(Dir))
                fs::remove_all(entry.path());
    }
    // The old files must hold their bytes and no other name may appear, apart from the filler. A
    // file added to Old has to be added to the list of names here as well.
    void ExpectAsItWas()
    {
        for (auto& [name, bytes] : Old)
            EXPECT_EQ(Get(Dir + "/" + name), bytes) << name;
        EXPECT_EQ(Others(Dir, {"filler", "old.png", "old.bmp", "old.dfm", "old.bin"}), std::vector<std::string>{});
    }
    std::string Dir;
    // The contents of the two picture files are plain words. They only have to be recognised
    // afterwards and are never loaded.
    const std::vector<std::pair<std::string, std::string>> Old = {
        {"old.png", "an old picture"}, {"old.bmp", "another"}, {"old.dfm", "object A: T\nend\n"}, {"old.bin", "TPF0"}};
};

// Standard error of this process, kept for the test to look at.
class TCapturedStderr {
public:
    // Works on descriptor 2 and not on a C++ stream, so it also catches what a C library prints
    // itself. The flush comes first, so that text still buffered from before does not land in the
    // capture.
    TCapturedStderr()
    {
        std::fflush(stderr);
        FSaved = dup(2);
        FFile = std::tmpfile();
        dup2(fileno(FFile), 2);
    }
    // Puts the real standard error back and returns what was captured. It has to be called exactly
    // once for each object: there is no destructor to restore the descriptor, and the call closes
    // both the saved one and the file.
    std::string Text()
    {
        std::fflush(stderr);
        dup2(FSaved, 2);
        close(FSaved);
        // The duplicated descriptor shares its position with the file, so after the writing it
        // stands at the end and must go back before the text can be read.
        std::rewind(FFile);
        std::string text;
        // The character is kept in an int so that EOF stays different from a byte of 0xFF.
        for (int c; (c = std::fgetc(FFile)) != EOF;)
            text += char(c);
        std::fclose(FFile);
        return text;
    }
private:
    int FSaved;
    std::FILE* FFile;
};

} // namespace

TEST_F(FullDisk, APictureThatDoesNotFitLeavesTheOldOneAndSaysWhy)
{
    TBitmap bitmap;
    // Large enough that no file system rounds it into a block it already has.
    bitmap.SetSize(300, 300);
    for (const char* name : {"old.png", "old.bmp", "new.png"}) {
        SCOPED_TRACE(name);
        // A new capture for each name. Nothing may reach standard error, as the reason belongs in
        // the exception alone.
        TCapturedStderr err;
        try {
            bitmap.SaveToFile(Dir + "/" + name);
            ADD_FAILURE() << "saved on a full disk";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + Dir + "/" + name + "\": No space left on device");
        }
        EXPECT_EQ(err.Text(), "");
        ExpectAsItWas();
    }
    TMemoryStream memory;
    memory.SetSize(1 << 20);
    EXPECT_THROW(memory.SaveToFile(Dir + "/old.bin"), EFCreateError);
    ExpectAsItWas();
}

TEST_F(FullDisk, TheToolsLeaveEveryFileAsItWasAndSaySo)
{
    // A folder outside the full one, for inputs, for the tools' captured messages and for outputs
    // that would have had room.
    TScratch elsewhere;
    const std::string formc = FORMC_PATH, preview = PREVIEW_PATH;
    const std::string source = std::string(SOURCE_DIR) + "/forms/Unit1.dfm";
    const std::string bin = elsewhere / "Unit1.bin";
    ASSERT_EQ(RunTool(formc + " " + Q(source) + " " + Q(bin), elsewhere).Code, 0);
    const struct {
        std::string Command;
        // When a run has two outputs and one cannot be written, the other must not appear either,
        // although there was room for it.
        std::vector<std::string> Elsewhere;  // files the run would also have written
    } cases[] = {
        {formc + " " + Q(source) + " " + Q(Dir + "/old.bin"), {}},
        {formc + " --text " + Q(bin) + " " + Q(Dir + "/old.dfm"), {}},
        {preview + " --save " + Q(Dir + "/old.dfm") + " " + Q(elsewhere / "new.png"), {"new.png"}},
        {preview + " --save " + Q(elsewhere / "new.dfm") + " " + Q(Dir + "/old.png"), {"new.dfm"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Command);
        const TRun run = RunTool(c.Command, elsewhere);
        EXPECT_EQ(run.Code, 1) << run.Err;
        EXPECT_NE(run.Err.find("No space left on device"), std::string::npos) << run.Err;
        // The reason given must be the tool's own and not a line that libpng printed.
        EXPECT_EQ(run.Err.find("libpng"), std::string::npos) << run.Err;
        ExpectAsItWas();
        for (auto& name : c.Elsewhere)
            EXPECT_FALSE(fs::exists(elsewhere / name)) << name;
    }
}

// ---- memory in proportion to a description ---------------------------------------------------

namespace {

// A length byte followed by the text, so the text may have at most 255 characters. "TForm1"
// becomes the byte 6 and six letters, 7 bytes in all.
std::string Short(std::string_view s) { return char(s.size()) + std::string(s); }

// A stream of one form whose root has `count` copies of `item` after its class and name, then
// the given tail.
std::string Stream(std::size_t count, const std::string& item, const std::string& head = "",
                   const std::string& tail = std::string(2, '\0'))
{
    // With the default tail the items are properties: the first zero ends them and the second ends
    // the empty list of children. To make the items children, callers pass a zero as head, which
    // ends the properties before the first item, and a single zero as tail.
    std::string s = "TPF0" + Short("TForm1") + Short("Form1") + head;
    s.reserve(s.size() + count * item.size() + tail.size());
    for (std::size_t i = 0; i < count; ++i)
        s += item;
    return s + tail;
}

// The most memory reading `input` adds at any moment, measured in a child process of its own
// with its peak reset first (so nothing freed before is reused unseen). The exit code says
// whether the read raised (1) or not (0); the peak comes through a pipe.
std::pair<std::size_t, int> PeakOfReading(const std::string& input, bool text)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {0, -1};
    const pid_t child = fork();
    if (child == 0) {
        // The order matters. Trimming gives free memory back to the system, writing 5 to
        // clear_refs resets the recorded peak to what is in use now, and only then is the base
        // taken.
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t base = StatusKilobytes("VmRSS:");
        int code = 0;
        try {
            if (text)
                CompileFormText(input, "crafted.dfm", "/nonexistent");
            else
                ReadFormStream(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        } catch (const Exception&) {
            code = 1;
        }
        const std::size_t peak = StatusKilobytes("VmHWM:");
        // The figures are in kilobytes and are turned into bytes. The comparison first keeps the
        // unsigned subtraction from wrapping round when the peak is not above the base.
        const std::size_t added = (peak > base ? peak - base : 0) * 1024;
        (void)!write(pipeFds[1], &added, sizeof added);
        _exit(code);
    }
    close(pipeFds[1]);
    std::size_t added = 0;
    const bool got = read(pipeFds[0], &added, sizeof added) == ssize_t(sizeof added);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that died before it could report gives the largest possible size, which fails the
    // bound, and an exit code of -1 if a signal ended it.
    return {got ? added : std::size_t(-1), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string TextOf(std::size_t count, const std::string& item, const std::string& head = "", const std::string& tail = "end\n")
{
    std::string s = "object Form1: TForm1\n" + head;
    for (std::size_t i = 0; i < count; ++i)
        s += item;
    return s + tail;
}

} // namespace

TEST(ReaderMemory, CraftedDescriptionsAreRefusedOrReadWithinTenTimesTheirSizeAndAHundredMegabytes)
{
    // One property takes 3 bytes: length 1, the letter A and the value. Ten million of them make
    // about 30 MB of input, so the check below allows 400 MB.
    const std::string boolean = Short("A") + "\x09";
    std::string child = "\x06TLabel" + Short("L") + std::string("\0\0", 2);
    // An object at the property bound, whose copies reach the bound on everything at once.
    std::string full = "\x06TLabel\x01L";
    // The message for one object names a bound of 10000 properties. So 30 of these objects carry
    // 300,000, past the 250,000 allowed in all, while 24 carry 240,000 and with the objects
    // themselves still fit.
    for (std::size_t i = 0; i < MaxFormProperties; ++i)
        full += boolean;
    full += std::string("\0\0", 2);
    // The name and the type byte of a set. Its elements follow as short strings, and an empty one,
    // a single zero byte, ends them.
    const std::string bigSet = Short("Font.Style") + "\x0B";
    const struct {
        const char* What;
        std::string Input;
        bool Text;
        const char* Says;  // empty: read
    } cases[] = {
        {"10 million one-byte Booleans", Stream(10'000'000, boolean), false, "more than 10000 properties"},
        {"a set of 10 million elements", Stream(1, bigSet + [] {
             std::string items;
             for (int i = 0; i < 10'000'000; ++i)
                 items += Short("a");
             return items + '\0';
         }()), false, "a set of more than 256 elements"},
        {"a million objects", Stream(1'000'000, child, std::string("\0", 1), std::string("\0", 1)), false, "more than 100001 objects"},
        {"objects full of properties, past every bound", Stream(30, full, std::string("\0", 1), std::string("\0", 1)), false,
         "more than 250000 objects, properties"},
        {"objects full of properties, just within the bound", Stream(24, full, std::string("\0", 1), std::string("\0", 1)), false, ""},
        {"lists of one-byte values", Stream(2, Short("Lines.Strings") + "\x01" + std::string(99'999, '\x09') + std::string(1, '\0')), false, ""},
        {"10 million Booleans as text", TextOf(10'000'000, "A=True\n"), true, "more than 10000 properties"},
        {"a set of 10 million elements as text", TextOf(1, "S=[" + [] {
             std::string items = "a";
             for (int i = 0; i < 10'000'000; ++i)
                 items += ",a";
             return items;
         }() + "]\n"), true, "a set of more than 256 elements"},
        {"a long list as text", TextOf(1, "L=(" + [] {
             std::string items;
             for (int i = 0; i < 2'000'000; ++i)
                 items += "1 ";
             return items;
         }() + ")\n"), true, "a list of more than 100000 values"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        const auto [peak, code] = PeakOfReading(c.Input, c.Text);
        EXPECT_EQ(code, c.Says[0] ? 1 : 0);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's allocator pads every block and keeps freed ones from reuse: the bound
        // is the program's allocator's.
        EXPECT_LE(peak, 10 * c.Input.size() + 100'000'000) << "peak " << peak << " for " << c.Input.size() << " bytes";
#endif
        // The child passes on no message, so a refused input is read a second time here, to see
        // that it was refused for the reason expected and not for another.
        if (c.Says[0]) {
            try {
                if (c.Text)
                    CompileFormText(c.Input, "crafted.dfm", "/nonexistent");
                else
                    ReadFormStream(reinterpret_cast<const std::uint8_t*>(c.Input.data()), c.Input.size());
                ADD_FAILURE() << "read";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message().find(c.Says), std::string::npos) << e.Message();
            }
        }
    }
}

// ---- descriptions read into a form ------------------------------------------------------------

namespace {

// The most memory reading a description into a plain form adds, measured as PeakOfReading does;
// the exit code is 1 when the read raised, and the message comes through the pipe after the peak.
struct TFormReading {
    // The starting values stand for a reading that never took place, as when the pipe could not be
    // made.
    std::size_t Peak = 0;
    int Code = -1;
    std::string Message;
};

TFormReading ReadIntoForm(const std::vector<std::uint8_t>& input, bool paint = false)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t base = StatusKilobytes("VmRSS:");
        int code = 0;
        std::string message;
        // The form is never deleted, as the child leaves through _exit. Keeping it alive also lets
        // the handler below count the components after a failed read.
        TForm* form = new TForm(nullptr, 0);
        try {
            ReadComponentData(form, input.data(), input.size());
            if (paint) {
                TBitmap picture;
                form->PaintTo(picture);
            }
        } catch (const Exception& e) {
            code = 1;
            message = e.Message();
            // A refused description must not leave half of its components in the form. The words
            // added here are what the test looks for. They would also appear if the refusal came
            // during the painting, so the cases that expect one require it to come from the
            // reading.
            if (form->ComponentCount() != 0)
                message += " (and components were left behind)";
        }
        const std::size_t peak = StatusKilobytes("VmHWM:");
        const std::size_t added = (peak > base ? peak - base : 0) * 1024;
        (void)!write(pipeFds[1], &added, sizeof added);
        (void)!write(pipeFds[1], message.data(), message.size());
        _exit(code);
    }
    close(pipeFds[1]);
    TFormReading r;
    // The peak has a fixed size and is written first, so it is taken off the pipe alone and
    // everything up to the end of the pipe is the message.
    const bool got = read(pipeFds[0], &r.Peak, sizeof r.Peak) == ssize_t(sizeof r.Peak);
    char text[512];
    for (ssize_t n; (n = read(pipeFds[0], text, sizeof text)) > 0;)
        r.Message.append(text, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got)
        r.Peak = std::size_t(-1);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Wraps a picture file as the value of a Data property: a length in 4 bytes and then the file, so
// a file of 65,536 bytes gives a value of 65,540.
TFormValue DataBlock(const std::vector<std::uint8_t>& file)
{
    TFormValue v;
    v.Type = TValueType::vaBinary;
    std::vector<std::uint8_t> block;
    bmp::Put(block, std::uint32_t(file.size()), 4);
    block.insert(block.end(), file.begin(), file.end());
    v.Bytes = std::move(block);
    return v;
}

// A form of `count` image buttons, each with the glyphs that glyph(button, role) gives, or none;
// every other one see-through when asked.
std::vector<std::uint8_t> ButtonsForm(int count, const std::function<std::vector<std::uint8_t>(int, int)>& glyph, int roles,
                                      bool everyOtherSeeThrough = false)
{
    TFormObject root;
    root.ClassName = "TForm";
    root.Name = "Crafted";
    // The role is the index into these names, so roles may be at most 4.
    static const char* const names[] = {"Glyph.Data", "GlyphDisable.Data", "GlyphDown.Data", "GlyphOver.Data"};
    for (int i = 0; i < count; ++i) {
        TFormObject b;
        b.ClassName = "TQLXImageButton";
        b.Name = "B" + std::to_string(i);
        if (everyOtherSeeThrough) {
            TFormValue seeThrough;
            // Buttons with an odd number are see-through, those with an even number opaque.
            seeThrough.Type = i % 2 ? TValueType::vaTrue : TValueType::vaFalse;
            b.Properties.push_back({"Transparent", seeThrough});
        }
        // With roles at 0 the loop does not run and glyph is never called, which is why the cases
        // of bare buttons can pass nullptr for it.
        for (int role = 0; role < roles; ++role)
            b.Properties.push_back({names[role], DataBlock(glyph(i, role))});
        root.Children.push_back(std::move(b));
    }
    return WriteFormStream(root);
}

// 4096 x 4096 pixels of run-length codes that end at once, in 65,536 bytes: as many pixels as a
// compressed file of its size may have. Each seed gives another colour table.
std::vector<std::uint8_t> HugeRle8(int seed)
{
    bmp::TFile f;
    // 4096 x 4096 is 16,777,216 pixels, which is exactly 256 for each of the file's 65,536 bytes.
    f.Width = f.Height = 4096;
    f.Bpp = 8;
    f.Compression = 1;
    // The seed shifts every colour, so files of different seeds differ in their bytes and cannot
    // be shared as one picture. The mask keeps three bytes of colour: for i = 255 the product is
    // 0x010100FD and would otherwise run into the fourth.
    for (std::uint32_t i = 0; i < 256; ++i)
        f.Palette.push_back((i * 0x010203u + std::uint32_t(seed)) & 0xFFFFFF);
    f.Pixels = {0, 1};
    // Fills the file up to 65,536 bytes. The headers take 14 and 40, the 256 colours 1024 and the
    // pixel codes 2, together 1080, which leaves a tail of 64,456.
    f.Tail = 65536 - (14 + 40 + 1024 + 2);
    return bmp::Build(f);
}

// A picture set of two run-length pictures that end at once: 500 x 500 pixels and its copy at
// scale 1.01, about 4.5 MB decoded and drawn from 2 KB (nine of them fit the reader's pool).
std::vector<std::uint8_t> RleSet(int seed)
{
    auto picture = [seed](int side) {
        bmp::TFile f;
        f.Width = f.Height = side;
        f.Bpp = 8;
        f.Compression = 1;
        for (std::uint32_t i = 0; i < 256; ++i)
            f.Palette.push_back((i * 0x010203u + std::uint32_t(seed)) & 0xFFFFFF);
        f.Pixels = {0, 1};
        return bmp::Build(f);
    };
    // Both files are held in named variables because the set is built from pointers into them. The
    // sides fit the scale: 500 x 1.01 is 505. Each file is 1080 bytes long, which gives the 2 KB.
    const std::vector<std::uint8_t> base = picture(500), sharper = picture(505);
    return MakePictureSet({{1.0, base.data(), base.size()}, {1.01, sharper.data(), sharper.size()}});
}

} // namespace

// Pictures count against the reader's bound, and so do components: a description of pictures
// that unpack to far more than their bytes is refused before they take the memory, and the most
// components a description may hold fit in it.
TEST(ReaderMemory, FormsOfCraftedPicturesAndOfTheMostButtonsStayWithinTheBound)
{
    // The descriptions name the class as text, so it is registered for the reader to find. This
    // happens before the fork, and the child inherits it.
    RegisterClass(TQLXImageButton::StaticClass());
    const struct {
        const char* What;
        std::vector<std::uint8_t> Input;
        const char* Says; // empty: read
        // Rows that leave this out are read but not drawn. Drawing matters where the cost comes
        // from the drawn copies and not from the decoded pixels.
        bool Paint = false;
    } cases[] = {
        {"huge run-length glyphs, each of its own", ButtonsForm(8, [](int b, int role) { return HugeRle8(b * 4 + role); }, 4),
         "Bitmap too large for its data"},
        {"one huge run-length glyph for all", ButtonsForm(8, [](int, int) { return HugeRle8(0); }, 4),
         "Bitmap too large for its data"},
        {"the most image buttons, bare", ButtonsForm(100000, nullptr, 0), ""},
        {"one image button more than the most", ButtonsForm(100001, nullptr, 0), "more than 100001 objects"},
        // Drawn too: each bitmap of a set that does not share its picture draws a copy of its own.
        {"one picture set for all, drawn", ButtonsForm(200, [](int, int) { return RleSet(0); }, 1), "", true},
        {"nine picture sets in turn, drawn", ButtonsForm(200, [](int b, int) { return RleSet(b % 9); }, 1), "", true},
        // Each picture drawn opaque by one button and see-through by the next: two drawn copies.
        {"twelve pictures, each drawn opaque and see-through", ButtonsForm(24, [](int b, int) {
             // Two neighbouring buttons share a colour, since b / 2 is 0 for buttons 0 and 1 and 1
             // for 2 and 3. The 24 buttons thus hold 12 pictures, and in each pair one button is
             // opaque and the other see-through.
             QImage image(1024, 1024, QImage::Format_RGB32);
             image.fill(QColor(b / 2, 0, 0));
             return PngBytes(image);
         }, 1, true), "Bitmap too large for its data", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TFormReading r = ReadIntoForm(c.Input, c.Paint);
        EXPECT_EQ(r.Code, c.Says[0] ? 1 : 0) << r.Message;
        // For a row with empty Says this holds for any message, as an empty string is found in
        // every string. The exit code is then the check that counts.
        EXPECT_NE(r.Message.find(c.Says), std::string::npos) << r.Message;
        EXPECT_EQ(r.Message.find("left behind"), std::string::npos) << r.Message;
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_LE(r.Peak, 10 * c.Input.size() + 100'000'000) << "peak " << r.Peak << " for " << c.Input.size() << " bytes";
#endif
        std::printf("  %-44s %10zu bytes, peak %.1f MB\n", c.What, c.Input.size(), double(r.Peak) / 1e6);
    }
}

// Through the text form and the preview tool, which reads and draws the form: the crafted
// glyphs are refused within the bound, and a picture with its sharper copy named by {file} for
// 200 buttons loads and draws within it, its pixels decoded once (they were decoded again for
// each button, and the 17th was refused as past the pool).
TEST(ReaderMemory, CraftedFormsThroughPreviewAreRefusedOrDrawnWithinTheBound)
{
    RegisterClass(TQLXImageButton::StaticClass());
    TScratch dir;
    auto picture = [](int side, std::uint32_t tail) {
        bmp::TFile f;
        f.Width = f.Height = side;
        f.Bpp = 8;
        f.Compression = 1;
        for (std::uint32_t i = 0; i < 256; ++i)
            f.Palette.push_back(i * 0x010203u);
        f.Pixels = {0, 1};
        f.Tail = tail;
        return bmp::Build(f);
    };
    // 1400 x 1400 is 1,960,000 pixels, which at 256 a byte needs a file of 7,657 bytes. The 1080
    // bytes of headers and codes are too few, and a tail of 8192 brings it to 9,272. The picture
    // of 490,000 pixels needs no tail.
    const Bytes base = picture(700, 0), sharper = picture(1400, 8192); // past 1 M pixels: 256 a byte
    Put(dir / "g.bmp", std::string(base.begin(), base.end()));
    // The description names g.bmp alone. The copy for twice the scale belongs to it through the
    // @2x in its name.
    Put(dir / "g@2x.bmp", std::string(sharper.begin(), sharper.end()));
    std::string named = "object Form1: TForm\n";
    for (int i = 0; i < 200; ++i)
        named += "  object B" + std::to_string(i) + ": TQLXImageButton\n    Glyph.Data = {file 'g.bmp'}\n  end\n";
    named += "end\n";
    auto text = [](const Bytes& stream) { return WriteFormText(ReadFormStream(stream.data(), stream.size())); };
    const struct {
        const char* What;
        std::string Text;
        const char* Says; // empty: drawn
    } cases[] = {
        {"huge run-length glyphs, each of its own", text(ButtonsForm(8, [](int b, int role) { return HugeRle8(b * 4 + role); }, 4)),
         "Bitmap too large for its data"},
        {"one huge run-length glyph for all", text(ButtonsForm(8, [](int, int) { return HugeRle8(0); }, 4)),
         "Bitmap too large for its data"},
        {"a picture set named by {file} for 200 buttons", named, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        Put(dir / "f.dfm", c.Text);
        // Removes the picture of the case before, so that the check for f.png below speaks of this
        // run.
        fs::remove(dir / "f.png");
        // The bound is measured against the binary stream, in which the pictures named by {file}
        // are contained for each button, and not against the much shorter text.
        const std::size_t stream = WriteFormStream(CompileFormText(c.Text, "f.dfm", dir.Dir)).size();
        // Started by hand and not with RunTool, because wait4 then reports the memory use of this
        // one process, without a shell in between.
        const pid_t child = fork();
        if (child == 0) {
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(err, 2);
            execl(PREVIEW_PATH, PREVIEW_PATH, "--form", (dir / "f.dfm").c_str(), (dir / "f.png").c_str(), nullptr);
            // Reached only if the tool could not be started. 127 is neither of the codes the check
            // accepts.
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        ASSERT_EQ(wait4(child, &status, 0, &usage), child);
        const std::string err = Get(dir / "err");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.Says[0] ? 1 : 0)) << err;
        EXPECT_NE(err.find(c.Says), std::string::npos) << err;
        EXPECT_EQ(fs::exists(dir / "f.png"), !c.Says[0]);
#if !defined(__SANITIZE_ADDRESS__)
        // Linux gives ru_maxrss in kilobytes. It covers the whole process and not just what the
        // reading added, so this check is stricter than the one made from inside a child.
        EXPECT_LE(std::size_t(usage.ru_maxrss) * 1024, 10 * stream + 100'000'000) << "for " << stream << " bytes";
#endif
        std::printf("  %-48s %10zu bytes, peak %.1f MB\n", c.What, stream, double(usage.ru_maxrss) / 1e3);
    }
}

// ---- conversions to text that give back every value, or refuse ------------------------------

namespace {

TFormValue Real(TValueType type, double value)
{
    TFormValue v;
    v.Type = type;
    v.Float = value;
    return v;
}

TFormValue Ident(const std::string& text)
{
    TFormValue v;
    v.Type = TValueType::vaIdent;
    v.Text = text;
    return v;
}

// Type and value are set independently, so a test can ask for a form of storage wider than the
// value needs, such as 1 as vaInt32, to see whether the text form notices.
TFormValue Int(TValueType type, std::int64_t value)
{
    TFormValue v;
    v.Type = type;
    v.Int = value;
    return v;
}

TFormValue Text(TValueType type, const std::string& text)
{
    TFormValue v;
    v.Type = type;
    v.Text = text;
    return v;
}

TFormValue ListOf(std::vector<TFormValue> values)
{
    TFormValue v;
    v.Type = TValueType::vaList;
    v.List = std::move(values);
    return v;
}

// The smallest stream with one property in a child object: the root has none of its own. All cases
// share this layout, which is what makes the fixed offsets below possible.
std::string OneProperty(const std::string& name, const TFormValue& value, std::uint8_t flags = 0,
                        const std::string& componentName = "Label1")
{
    TFormObject root;
    root.ClassName = "TForm1";
    root.Name = "Form1";
    TFormObject child;
    child.Flags = flags;
    child.ClassName = "TLabel";
    child.Name = componentName;
    child.Properties.push_back({name, value});
    root.Children.push_back(child);
    const Bytes bytes = WriteFormStream(root);
    return {bytes.begin(), bytes.end()};
}

// The offset in OneProperty's stream at which the child object, and its property, begin.
constexpr std::size_t ChildAt = 4 + 7 + 6 + 1;
// The child begins at 18: 4 bytes of signature, 7 for "TForm1" with its length, 6 for "Form1" and
// 1 that ends the root's properties. Its class and name take 7 bytes each, so the property begins
// at 32. This holds for a child without flags and with a name of six letters.
constexpr std::size_t PropertyAt = ChildAt + 7 + 7;

} // namespace

// Each stream is turned into text by the tool. Either the text compiles back to exactly the same
// bytes, or the tool refuses and names the offset of the value that would be lost.
TEST(TextRoundTrip, EveryValueComesBackBitForBitOrIsRefusedAtItsPlaceInTheInput)
{
    TScratch dir;
    const std::string formc = FORMC_PATH;
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // An extended of 64 significant bits: a double keeps 53.
    std::string precise = OneProperty("Tag", Real(TValueType::vaExtended, 1.0));
    // The name "Tag" with its length takes 4 bytes, so the type byte is at 36 and the value begins
    // at 37. The ten bytes are replaced by ten others, which leaves the rest of the stream where
    // it was.
    precise[PropertyAt + 4] = '\x05';
    precise.replace(PropertyAt + 5, 10, std::string("\x01\x00\x00\x00\x00\x00\x00\x80\xFF\x3F", 10));
    // What the tree does not keep: a filer prefix with no flags, a child's position in 32 bits.
    std::string emptyPrefix = OneProperty("Tag", Int(TValueType::vaInt8, 1));
    // One byte is put in front of the child's class, so everything behind it moves by one. The
    // case therefore expects ChildAt and not PropertyAt.
    emptyPrefix.insert(ChildAt, "\xF0");
    std::string widePosition = OneProperty("Tag", Int(TValueType::vaInt8, 1), ffChildPos);
    // With this flag the child starts with a prefix byte and its position follows at ChildAt + 1.
    // Two bytes of position become five that state it in 32 bits, so the first byte to differ
    // after a round trip is at 19.
    widePosition.replace(ChildAt + 1, 2, std::string("\x04\x01\x00\x00\x00", 5));
    std::string bigCurrency = OneProperty("Tag", Real(TValueType::vaCurrency, 0));
    bigCurrency.replace(PropertyAt + 5, 8, std::string("\x01\x00\x00\x00\x00\x00\x20\x7F", 8));
    // The rows fix how the compiler stores a value. Integers take the narrowest type: -128 fits 8
    // bits, -129 needs 16, 32768 needs 32. ASCII text is vaString up to 255 bytes and vaLString
    // from 256. Other text takes the shorter encoding, and UTF-16 when both are equal:
    // "\xED\x95\x9C" is 3 bytes against 2, "ab\xC3\xA9" is 4 against 6, "\xC3\xA9" is 2 against 2.
    const struct {
        const char* What;
        std::string Stream;
        // Inside a list the offset is that of the element. The name "L" takes 2 bytes and the
        // list's type 1, so the first element is at PropertyAt + 3. If that is an 8-bit integer of
        // 2 bytes, the second is at PropertyAt + 5.
        std::string Offset;  // empty: it must come back bit for bit
        std::string Says;
    } cases[] = {
        {"extended infinity", OneProperty("Tag", Real(TValueType::vaExtended, inf)), std::to_string(PropertyAt), "infinity"},
        {"extended -infinity", OneProperty("Tag", Real(TValueType::vaExtended, -inf)), std::to_string(PropertyAt), "-infinity"},
        {"extended NaN", OneProperty("Tag", Real(TValueType::vaExtended, nan)), std::to_string(PropertyAt), "NaN"},
        {"single infinity", OneProperty("Tag", Real(TValueType::vaSingle, inf)), std::to_string(PropertyAt), "infinity"},
        {"single NaN", OneProperty("Tag", Real(TValueType::vaSingle, nan)), std::to_string(PropertyAt), "NaN"},
        {"double (date) -infinity", OneProperty("Tag", Real(TValueType::vaDate, -inf)), std::to_string(PropertyAt), "-infinity"},
        {"extended beyond a double", precise, std::to_string(PropertyAt + 4), "more precision than a double"},
        {"currency beyond a double", bigCurrency, std::to_string(PropertyAt + 4), "more digits than a double"},
        {"inherited and inline", OneProperty("Tag", Real(TValueType::vaExtended, 1), ffInherited | ffInline),
         std::to_string(ChildAt), "both inherited and inline"},
        {"the identifier True", OneProperty("Color", Ident("True")), std::to_string(PropertyAt), "reads back as another value"},
        {"the identifier nil", OneProperty("Color", Ident("nil")), std::to_string(PropertyAt), "reads back as another value"},
        {"the identifier end", OneProperty("Color", Ident("end")), std::to_string(PropertyAt), "reads back as another value"},
        {"an identifier with a space", OneProperty("Color", Ident("cl Red")), std::to_string(PropertyAt), "cannot write"},
        {"a name that is no identifier", OneProperty("Tag", Real(TValueType::vaExtended, 1), 0, "1abc"),
         std::to_string(ChildAt), "not an identifier"},
        {"negative zero", OneProperty("Tag", Real(TValueType::vaExtended, -0.0)), "", ""},
        {"the smallest double", OneProperty("Tag", Real(TValueType::vaDate, std::numeric_limits<double>::denorm_min())), "", ""},
        {"the largest single", OneProperty("Tag", Real(TValueType::vaSingle, std::numeric_limits<float>::max())), "", ""},
        {"a single's tenth", OneProperty("Tag", Real(TValueType::vaSingle, double(0.1f))), "", ""},
        {"a currency", OneProperty("Tag", Real(TValueType::vaCurrency, -1234.5678)), "", ""},
        {"an identifier like a keyword", OneProperty("Color", Ident("Truest")), "", ""},
        // The text holds a value, and the compiler picks how it is stored.
        {"1 in 32 bits", OneProperty("Tag", Int(TValueType::vaInt32, 1)), std::to_string(PropertyAt),
         "Tag holds 1 as vaInt32, which the text form gives back as vaInt8"},
        {"1 in 16 bits", OneProperty("Tag", Int(TValueType::vaInt16, 1)), std::to_string(PropertyAt), "as vaInt16"},
        {"-1 in 64 bits", OneProperty("Tag", Int(TValueType::vaInt64, -1)), std::to_string(PropertyAt), "as vaInt64"},
        {"-129 in 32 bits", OneProperty("Tag", Int(TValueType::vaInt32, -129)), std::to_string(PropertyAt), "gives back as vaInt16"},
        {"the largest 32-bit integer in 64 bits", OneProperty("Tag", Int(TValueType::vaInt64, INT32_MAX)), std::to_string(PropertyAt),
         "gives back as vaInt32"},
        {"a short text as a long string", OneProperty("Caption", Text(TValueType::vaLString, "abc")), std::to_string(PropertyAt),
         "Caption holds a text of 3 bytes as vaLString, which the text form gives back as vaString"},
        {"ASCII in UTF-16", OneProperty("Caption", Text(TValueType::vaWString, "abc")), std::to_string(PropertyAt), "gives back as vaString"},
        {"ASCII in UTF-8", OneProperty("Caption", Text(TValueType::vaUTF8String, "abc")), std::to_string(PropertyAt), "gives back as vaString"},
        {"an 8-bit string beyond ASCII", OneProperty("Caption", Text(TValueType::vaString, "\xC3\xA9")), std::to_string(PropertyAt),
         "as vaString, which the text form gives back as vaWString"},
        {"UTF-8 where UTF-16 is shorter", OneProperty("Caption", Text(TValueType::vaUTF8String, "\xED\x95\x9C")),
         std::to_string(PropertyAt), "gives back as vaWString"},
        {"a font's name in 8 bits", OneProperty("Font.Name", Text(TValueType::vaString, "Arial")), std::to_string(PropertyAt),
         "gives back as vaUTF8String"},
        {"ASCII in 8 bits in a list with Unicode", OneProperty("L", ListOf({Text(TValueType::vaString, "a"), Text(TValueType::vaWString, "\xC3\xA9")})),
         std::to_string(PropertyAt + 3), "L holds a text of 1 bytes as vaString, which the text form gives back as vaUTF8String"},
        {"a wide integer in a list", OneProperty("L", ListOf({Int(TValueType::vaInt8, 1), Int(TValueType::vaInt32, 2)})),
         std::to_string(PropertyAt + 5), "L holds 2 as vaInt32"},
        {"a filer prefix with no flags", emptyPrefix, std::to_string(ChildAt),
         "stored in a way the text form does not give back (byte " + std::to_string(ChildAt) + " would change)"},
        {"a child's position in 32 bits", widePosition, std::to_string(ChildAt), "(byte " + std::to_string(ChildAt + 1) + " would change)"},
        {"the smallest 8-bit integer", OneProperty("Tag", Int(TValueType::vaInt8, -128)), "", ""},
        {"the smallest 16-bit integer past 8 bits", OneProperty("Tag", Int(TValueType::vaInt16, -129)), "", ""},
        {"a 32-bit integer past 16 bits", OneProperty("Tag", Int(TValueType::vaInt32, 32768)), "", ""},
        {"a 64-bit integer past 32 bits", OneProperty("Tag", Int(TValueType::vaInt64, std::int64_t(INT32_MAX) + 1)), "", ""},
        {"the smallest 64-bit integer", OneProperty("Tag", Int(TValueType::vaInt64, INT64_MIN)), "", ""},
        {"the longest short string", OneProperty("Caption", Text(TValueType::vaString, std::string(255, 'x'))), "", ""},
        {"the shortest long string", OneProperty("Caption", Text(TValueType::vaLString, std::string(256, 'x'))), "", ""},
        {"UTF-16 where it is shorter", OneProperty("Caption", Text(TValueType::vaWString, "\xED\x95\x9C")), "", ""},
        {"UTF-8 where it is shorter", OneProperty("Caption", Text(TValueType::vaUTF8String, "ab\xC3\xA9")), "", ""},
        {"a font's name in Unicode", OneProperty("Font.Name", Text(TValueType::vaUTF8String, "Arial")), "", ""},
        {"a list all in Unicode", OneProperty("L", ListOf({Text(TValueType::vaUTF8String, "a"), Text(TValueType::vaWString, "\xC3\xA9")})), "", ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string in = dir / "in.bin", out = dir / "out.dfm", again = dir / "again.bin";
        Put(in, c.Stream);
        Put(out, "before");
        const TRun run = RunTool(formc + " --text " + Q(in) + " " + Q(out), dir);
        if (c.Offset.empty()) {
            // ASSERT and not EXPECT, as the next command compiles the text this run was to write.
            ASSERT_EQ(run.Code, 0) << run.Err;
            ASSERT_EQ(RunTool(formc + " " + Q(out) + " " + Q(again), dir).Code, 0);
            EXPECT_EQ(Get(again), c.Stream);
            continue;
        }
        EXPECT_EQ(run.Code, 1);
        // The place must be given in the file the user passed in. The check for out.dfm further
        // down makes sure that the output is not blamed instead.
        EXPECT_NE(run.Err.find(in + ": "), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find("offset " + c.Offset), std::string::npos) << run.Err;
        EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
        EXPECT_EQ(run.Err.find("out.dfm"), std::string::npos) << run.Err;
        // The refusal came before the output was touched: it still holds what was put there at the
        // start of the case.
        EXPECT_EQ(Get(out), "before");
    }
}
