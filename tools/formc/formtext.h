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

// How a text is stored: 8-bit when it may be, else the shorter of UTF-8 and UTF-16.
TValueType TextValueType(std::string_view text, bool forceUnicode);

// Font names are always stored as Unicode.
bool IsFontNameProperty(std::string_view propertyName);
