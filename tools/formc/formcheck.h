// Reads a description against the classes it names before the program runs: the library's own,
// and the program's as a small list file gives them. The program's classes are known only from
// that list; without it the check says what it could not check instead of guessing.
#pragma once

#include "classes.h"

#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qlx {

// The program's own classes, read from a list such as
//   # comment
//   class TMainForm TForm            name and base (the library's or one listed before)
//   field PlayButton TQLXImageButton published fields, methods and properties of the last class
//   method PlayButtonClick
//   property Volume Integer          Integer Boolean String Event Binary StringList Component,
//   property Mode Enum mdOne mdTwo   Enum and Set with their identifiers, Object with its class
class TProgramClasses {
public:
    // Raises EFormSyntaxError ("file:line:col: ...") for a line it cannot take.
    void Read(std::string_view text, const std::string& fileName);
    TClass Find(const String& name) const;
    bool Empty() const { return FClasses.empty(); }
private:
    std::deque<TClassInfo> FClasses; // stable addresses: each names its base by pointer
};

// What the check found, each "file:line:col: detail", and the notes on what it could not check.
struct TFormCheck {
    std::vector<std::string> Errors;
    std::vector<std::string> Notes;
};

// Compiles the source as formc does (a syntax error raises EFormSyntaxError), then checks it.
TFormCheck CheckFormText(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir,
                         const TProgramClasses& program);

} // namespace qlx
