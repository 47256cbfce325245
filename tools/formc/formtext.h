// The readable form-description source: compiled into the tree that WriteFormStream stores,
// and printed back from a tree in the same syntax.
#pragma once

#include "formstream.h"
#include "rtl.h"

#include <filesystem>
#include <string>
#include <string_view>


// Message is "file:line:col: detail"; line and column count from 1, columns in characters.
class EFormSyntaxError : public Exception {
public:
    EFormSyntaxError(const std::string& file, int line, int column, const std::string& detail)
        : Exception(file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + detail),
          Line(line), Column(column), Detail(detail) {}
    int Line, Column;
    std::string Detail;
};

// {file 'name'} blocks are read relative to baseDir.
TFormObject CompileFormText(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir);

// Binary blocks come out as hex; strings, integers and reals carry their stored type in a comment.
std::string DumpFormText(const TFormObject& root);

// The text form as a form designer writes it: no comments, binary blocks as lines of hex, a list
// closed on its last item. Compiling it gives the same tree again wherever the tree's texts and
// integers are stored the way the compiler stores them (as the compiler and the component
// writer do).
std::string WriteFormText(const TFormObject& root);
