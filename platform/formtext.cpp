/*
 * Converts a tree of form objects from its text form to TFormObject values and back.
 * CompileFormText feeds the source through TLexer, which cuts one token at a time for the
 * recursive TParser; syntax errors leave through the lexer's Fail with a line and column. In the
 * other direction ObjectText writes the tree and is handed a value writer, either the annotated
 * dump or the designer form. FindTextFormFault and FirstDifferentItem walk trees with the same
 * item numbering. The fault check repeats the storage choices the parser makes, so a change to one
 * of them needs the same change in the other.
 */
#include "formtext.h"
#include "pictureset.h"
#include "streams.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace qlx {

// Counts from the start of the source, so no line table has to be kept while lexing. A leading
// byte order mark takes up no column, and UTF-8 continuation bytes are passed over, so columns
// count code points: on a line that begins "é=", the '=' is two bytes in but at column 2. An
// offset past the end gives the place after the last byte.
TSourcePlace SourcePlaceOf(std::string_view source, std::size_t offset)
{
    TSourcePlace at;
    const std::size_t from = source.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (std::size_t i = from; i < offset && i < source.size(); ++i) {
        const auto c = static_cast<unsigned char>(source[i]);
        if (c == '\n') {
            ++at.Line;
            at.Column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++at.Column;
        }
    }
    return at;
}

namespace {

bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The -1 also comes back for the '\0' that Peek returns at the end of the source, which is what
// stops the digit loops there.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds ASCII letters alone and ignores the locale, so bytes of characters beyond ASCII must match
// exactly.
bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x + 32);
        if (y >= 'A' && y <= 'Z') y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// These types differ in storage but share the Text field, so code that compares or converts texts
// treats them as one group.
bool IsStringType(TValueType t)
{
    return t == TValueType::vaString || t == TValueType::vaLString || t == TValueType::vaWString
        || t == TValueType::vaUTF8String;
}

// How the compiler stores an integer: in the fewest bytes that hold it.
TValueType IntegerValueType(std::int64_t value)
{
    // Ranges are tried from the narrowest up: 127 gives vaInt8, 128 and -129 give vaInt16, 40000
    // gives vaInt32. TTextFormCheck compares stored types with this result, so changing the choice
    // here changes which trees count as faithful.
    return value >= INT8_MIN && value <= INT8_MAX     ? TValueType::vaInt8
         : value >= INT16_MIN && value <= INT16_MAX ? TValueType::vaInt16
         : value >= INT32_MIN && value <= INT32_MAX ? TValueType::vaInt32
                                                    : TValueType::vaInt64;
}

enum class TTokenKind { End, Ident, Integer, Real, String, Binary, Punct };

// Kind decides which of the value fields means something; the others keep their defaults. Offset
// and End are byte positions in the source, End being one past the token's last byte.
struct TToken {
    TTokenKind Kind = TTokenKind::End;
    std::size_t Offset = 0, End = 0;
    std::string Text;                // identifier, decoded string, or the punctuation character
    std::int64_t Int = 0;
    double Real = 0;
    // Stays vaExtended unless the number carries a type suffix.
    TValueType RealType = TValueType::vaExtended;
    std::vector<std::uint8_t> Bytes;
};

// Scans on demand with a single position, FPos, which rests just behind the last token taken. The
// source is held as a view, so the caller's text has to outlive the lexer.
class TLexer {
public:
    TLexer(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir)
        : FSource(source), FFileName(fileName), FBaseDir(baseDir)
    {
        if (FSource.substr(0, 3) == "\xEF\xBB\xBF")
            FPos = 3;
        // Validating once up front lets the rest of the lexer copy string bytes and step over
        // continuation bytes without checking sequences again.
        if (std::size_t bad = 0; !IsValidUtf8(FSource, &bad))
            Fail(bad, "invalid UTF-8 in the source text");
    }

    // The line and column are worked out here, on failure, which is why the scanning code passes
    // plain byte offsets around.
    [[noreturn]] void Fail(std::size_t offset, const std::string& detail)
    {
        const TSourcePlace at = SourcePlaceOf(FSource, offset);
        throw EFormSyntaxError(FFileName, at.Line, at.Column, detail);
    }

    // The first character picks the token's kind, and the helper it calls moves FPos past the
    // token. At the end of the source this returns a token of kind End, and would do so again if
    // called again.
    TToken Next()
    {
        SkipBlanks();
        TToken t;
        t.Offset = FPos;
        if (FPos >= FSource.size())
            return t;
        const char c = FSource[FPos];
        if (c == '\'' || c == '#') {
            t.Kind = TTokenKind::String;
            t.Text = LexString();
        } else if (IsIdentStart(c)) {
            t.Kind = TTokenKind::Ident;
            t.Text = LexIdent();
        } else if (IsDigit(c) || c == '$' || ((c == '-' || c == '+') && (IsDigit(Peek(1)) || Peek(1) == '$'))) {
            // A sign belongs to the number when a digit or '$' follows it directly. So "+5" is one
            // Integer token, while the plus in "+ 'b'" becomes punctuation that joins strings. A
            // '-' standing alone falls through to the error branch.
            LexNumber(t);
        } else if (c == '{') {
            t.Kind = TTokenKind::Binary;
            t.Bytes = LexBinary();
        } else if (std::strchr("=:[](),+", c) != nullptr) {
            t.Kind = TTokenKind::Punct;
            t.Text = std::string(1, c);
            ++FPos;
        } else {
            std::size_t end = FPos;
            // Takes in the continuation bytes, so that the message shows a whole character and not
            // its first byte.
            do ++end; while (end < FSource.size() && (static_cast<unsigned char>(FSource[end]) & 0xC0) == 0x80);
            const auto u = static_cast<unsigned char>(c);
            Fail(FPos, u < 0x20 || u == 0x7F ? "unexpected control character " + std::to_string(u)
                                             : "unexpected character '" + std::string(FSource.substr(FPos, end - FPos)) + "'");
        }
        t.End = FPos;
        return t;
    }

private:
    std::string_view FSource;
    std::string FFileName;
    std::filesystem::path FBaseDir;
    std::size_t FPos = 0;

    // Returning '\0' past the end lets callers look ahead without testing the length; it is
    // neither a digit nor an identifier character, so their loops stop.
    char Peek(std::size_t ahead = 0) const { return FPos + ahead < FSource.size() ? FSource[FPos + ahead] : '\0'; }

    // Comments run from "//" to the end of the line and count as blanks, so the type comments
    // DumpValue appends disappear when a dump is read.
    void SkipBlanks()
    {
        while (FPos < FSource.size()) {
            const char c = FSource[FPos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++FPos;
            } else if (c == '/' && Peek(1) == '/') {
                while (FPos < FSource.size() && FSource[FPos] != '\n')
                    ++FPos;
            } else {
                break;
            }
        }
    }

    std::string LexIdent()
    {
        const std::size_t start = FPos;
        for (;;) {
            while (IsIdentChar(Peek()))
                ++FPos;
            // A dot is taken in only if another identifier part follows. "Font.Name" is therefore
            // one token, while "Font.1" stops after "Font" and leaves the dot for the next token.
            if (Peek() == '.' && IsIdentStart(Peek(1)))
                ++FPos;
            else
                break;
        }
        return std::string(FSource.substr(start, FPos - start));
    }

    // Quoted pieces and #codes that touch each other form one string.
    std::string LexString()
    {
        std::string text;
        // One pass takes one piece, quoted or coded, and the first character that starts neither
        // ends the string. 'a'#13'b' yields a, a carriage return and b.
        for (;;) {
            if (Peek() == '\'') {
                const std::size_t open = FPos++;
                for (;;) {
                    // A quoted piece may not span lines. The error points at the opening quote, so
                    // a forgotten closing quote is reported where it began and does not swallow
                    // the lines below.
                    if (FPos >= FSource.size() || Peek() == '\n' || Peek() == '\r')
                        Fail(open, "unterminated string");
                    if (Peek() == '\'') {
                        if (Peek(1) != '\'')
                            break;
                        // Steps over the first quote of a doubled pair, and the append below then
                        // copies the second: 'it''s' becomes it's.
                        ++FPos;
                    }
                    text += FSource[FPos++];
                }
                ++FPos;
            } else if (Peek() == '#') {
                const std::size_t hash = FPos++;
                const bool hex = Peek() == '$';
                if (hex)
                    ++FPos;
                std::uint32_t code = 0;
                std::size_t digits = 0;
                while (hex ? HexDigit(Peek()) >= 0 : IsDigit(Peek())) {
                    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(HexDigit(Peek()));
                    // Tested after each digit and before the next multiplication, so the 32-bit
                    // code cannot overflow however many digits follow.
                    if (code > 0x10FFFF)
                        Fail(hash, "character code out of range");
                    ++FPos;
                    ++digits;
                }
                if (digits == 0)
                    Fail(hash, "expected a character code after '#'");
                // Surrogates have no valid UTF-8 encoding. A character above the 16-bit range is
                // written as one code instead, such as #$1F600.
                if (code >= 0xD800 && code <= 0xDFFF)
                    Fail(hash, "character code " + std::to_string(code) + " is a surrogate");
                AppendUtf8(text, code);
            } else {
                return text;
            }
        }
    }

    // Collects the digits as an unsigned magnitude and applies the sign last, because the lowest
    // 64-bit integer has a magnitude that a signed variable cannot hold. A number with a fraction
    // or an exponent is handed to LexReal once its whole digits have been passed.
    void LexNumber(TToken& t)
    {
        const std::size_t start = FPos;
        const bool negative = Peek() == '-';
        if (Peek() == '-' || Peek() == '+')
            ++FPos;
        std::uint64_t magnitude = 0;
        const bool hex = Peek() == '$';
        if (hex) {
            ++FPos;
            if (HexDigit(Peek()) < 0)
                Fail(start, "expected hexadecimal digits after '$'");
            while (HexDigit(Peek()) >= 0) {
                // Multiplying by 16 shifts out the top four bits, so the magnitude must have them
                // clear before another digit is added.
                if (magnitude > (UINT64_MAX >> 4))
                    Fail(start, "integer out of range");
                magnitude = magnitude * 16 + static_cast<std::uint64_t>(HexDigit(Peek()));
                ++FPos;
            }
        } else {
            const std::size_t digitsStart = FPos;
            while (IsDigit(Peek()))
                ++FPos;
            // A dot or an 'e' makes a real number only when digits follow. "1." leaves the dot
            // behind for the next token, which rejects it, and "1e" ends in the invalid number
            // error below.
            const bool fraction = Peek() == '.' && IsDigit(Peek(1));
            const bool exponent = (Peek() == 'e' || Peek() == 'E')
                && (IsDigit(Peek(1)) || ((Peek(1) == '-' || Peek(1) == '+') && IsDigit(Peek(2))));
            if (fraction || exponent) {
                LexReal(t, start);
                return;
            }
            for (std::size_t i = digitsStart; i < FPos; ++i) {
                const auto d = static_cast<std::uint64_t>(FSource[i] - '0');
                // The same test as magnitude * 10 + d > UINT64_MAX, rearranged so that it cannot
                // overflow itself.
                if (magnitude > (UINT64_MAX - d) / 10)
                    Fail(start, "integer out of range");
                magnitude = magnitude * 10 + d;
            }
        }
        // Catches letters stuck to the digits, as in 12abc or $1G. It also refuses 5s, since a
        // type suffix is read only after a fraction or an exponent; 5.0s is accepted.
        if (IsIdentChar(Peek()))
            Fail(start, "invalid number");
        // Negative numbers reach one further than positive ones: -9223372036854775808 passes and
        // 9223372036854775808 does not.
        if (magnitude > (negative ? std::uint64_t(INT64_MAX) + 1 : std::uint64_t(INT64_MAX)))
            Fail(start, "integer out of range");
        t.Kind = TTokenKind::Integer;
        // The subtraction is done unsigned because negating the lowest value as a signed number
        // would overflow; for a magnitude of 2^63 it wraps to the same bits, which convert to
        // INT64_MIN.
        t.Int = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    }

    // Expects FPos on the '.' or the 'e' and start on the sign or first digit, so the conversion
    // sees the whole number again from its beginning.
    void LexReal(TToken& t, std::size_t start)
    {
        if (Peek() == '.') {
            ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++FPos;
            if (Peek() == '-' || Peek() == '+')
                ++FPos;
            while (IsDigit(Peek()))
                ++FPos;
        }
        // std::from_chars takes a leading '-' but no '+', so a plus is stepped over. It also
        // ignores the locale, so the decimal separator is a dot on every system.
        const char* first = FSource.data() + start + (FSource[start] == '+' ? 1 : 0);
        const char* last = FSource.data() + FPos;
        auto [end, error] = std::from_chars(first, last, t.Real);
        if (error != std::errc() || end != last)
            Fail(start, "real number out of range");
        t.Kind = TTokenKind::Real;
        // The suffix picks the stored type: 1.5 is vaExtended, 1.5s vaSingle, 1.5c vaCurrency and
        // 1.5d vaDate. DumpValue writes the same letters.
        switch (Peek()) {
        case 's': case 'S': t.RealType = TValueType::vaSingle; ++FPos; break;
        case 'c': case 'C': t.RealType = TValueType::vaCurrency; ++FPos; break;
        case 'd': case 'D': t.RealType = TValueType::vaDate; ++FPos; break;
        default: break;
        }
        // Refuses a second suffix or a second fraction, such as 1.5sd or 1.5.2.
        if (IsIdentChar(Peek()) || Peek() == '.')
            Fail(start, "invalid number");
        if (t.RealType == TValueType::vaSingle && std::fabs(t.Real) > FLT_MAX)
            Fail(start, "real number out of range for a single");
        // Currency is measured in ten-thousandths, so 1.5c is tested as 15000. A product that
        // overflows to infinity is refused here too.
        if (t.RealType == TValueType::vaCurrency && !(std::fabs(std::round(t.Real * 10000.0)) <= 9223372036854775808.0))
            Fail(start, "real number out of range for a currency");
    }

    // Pairs hexadecimal digits into bytes. Blanks and comments may stand between digits, even
    // inside a pair, so {0 A} is the single byte 10; the pending high digit is carried over in
    // high, where -1 means none.
    std::vector<std::uint8_t> LexBinary()
    {
        const std::size_t open = FPos++;
        SkipBlanks();
        // The word cannot be mistaken for data, because 'i' and 'l' are not hexadecimal digits.
        // The test of the fifth character keeps longer words such as "files" from matching.
        if (SameText(FSource.substr(FPos, 4), "file") && !IsIdentChar(Peek(4)))
            return LexFileBlock();
        std::vector<std::uint8_t> bytes;
        int high = -1;
        // Remembers where the pending digit stands, so that an odd count is reported at the digit
        // left without a partner.
        std::size_t highAt = 0;
        for (;;) {
            SkipBlanks();
            if (FPos >= FSource.size())
                Fail(open, "unterminated binary block");
            if (Peek() == '}')
                break;
            const int digit = HexDigit(Peek());
            if (digit < 0)
                Fail(FPos, "invalid character in a binary block");
            if (high < 0) {
                high = digit;
                highAt = FPos;
            } else {
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
                high = -1;
            }
            ++FPos;
        }
        if (high >= 0)
            Fail(highAt, "odd number of hexadecimal digits in a binary block");
        ++FPos;
        return bytes;
    }

    // The graphic data form (PictureFileBlock).
    std::vector<std::uint8_t> LexFileBlock()
    {
        // Passes the four letters that LexBinary has matched but not consumed.
        FPos += 4;
        SkipBlanks();
        const std::size_t nameAt = FPos;
        if (Peek() != '\'' && Peek() != '#')
            Fail(nameAt, "expected a quoted file name after 'file'");
        const std::string name = LexString();
        SkipBlanks();
        if (Peek() != '}')
            Fail(FPos, FPos >= FSource.size() ? std::string("unterminated binary block") : "expected '}' after the file name");
        ++FPos;

        std::vector<std::uint8_t> bytes;
        try {
            // The file is read while the text is being lexed, so the result depends on what is on
            // disk at that moment. A relative name is taken from FBaseDir; an absolute one
            // replaces it, as the path operator '/' does.
            bytes = PictureFileBlock(FBaseDir / std::filesystem::path(name));
        } catch (const EFilerError& e) {
            // Turns a file failure into a syntax error placed at the file name, so the user sees
            // which line asked for the file.
            Fail(nameAt, "cannot read file '" + name + "': " + e.Message());
        }
        return bytes;
    }
};

// Recursive descent with one token of lookahead. A parse method starts with FToken on the first
// token of its construct and returns with FToken on the first token behind it.
class TParser {
public:
    TParser(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir)
        : FLexer(source, fileName, baseDir)
    {
        // Loads the first token, which the parse methods expect to find in FToken; a lexical error
        // at the very start is therefore thrown from the constructor.
        Advance();
    }

    // The root is a single object at depth 1, and nothing but blanks and comments may follow its
    // 'end'.
    TFormObject ParseRoot(TFormTextObjectSpan* spans)
    {
        FElements = FObjects = 0;
        TFormObject root = ParseObject(1, spans);
        if (FToken.Kind != TTokenKind::End)
            FLexer.Fail(FToken.Offset, "unexpected text after the end of the form");
        return root;
    }

private:
    TLexer FLexer;
    TToken FToken;
    // Spans need it because FToken has already moved on when a construct is complete, and its
    // Offset would take in the blanks and comments between.
    std::size_t FLastEnd = 0; // where the token before FToken ends
    // The stream reader's bounds, so that both forms cost memory alike.
    std::size_t FElements = 0, FObjects = 0;

    // One running total for the whole tree, so many small lists count as much as a large one.
    // Callers count before they store the element, which stops the growth at the limit.
    void CountElement(std::size_t at)
    {
        if (++FElements > MaxFormElements)
            FLexer.Fail(at, "more than " + std::to_string(MaxFormElements) + " objects, properties, list values and "
                        "set elements");
    }

    void Advance()
    {
        // Has to come before the next line, which overwrites the token whose end is saved.
        FLastEnd = FToken.End;
        FToken = FLexer.Next();
    }

    bool IsPunct(char c) const { return FToken.Kind == TTokenKind::Punct && FToken.Text[0] == c; }
    bool IsKeyword(std::string_view word) const { return FToken.Kind == TTokenKind::Ident && SameText(FToken.Text, word); }
    bool IsObjectStart() const { return IsKeyword("object") || IsKeyword("inherited") || IsKeyword("inline"); }

    void Expect(char c, const std::string& context)
    {
        if (!IsPunct(c))
            FLexer.Fail(FToken.Offset, "expected '" + std::string(1, c) + "' " + context);
        Advance();
    }

    // The lexer joins dotted parts into one identifier, so dots are refused here, where a simple
    // name is required. The text is copied out before Advance replaces the token.
    std::string ExpectName(const char* what, std::size_t maxLength)
    {
        if (FToken.Kind != TTokenKind::Ident || FToken.Text.find('.') != std::string::npos)
            FLexer.Fail(FToken.Offset, std::string("expected ") + what);
        if (FToken.Text.size() > maxLength)
            FLexer.Fail(FToken.Offset, std::string(what) + " is longer than " + std::to_string(maxLength) + " characters");
        std::string name = FToken.Text;
        Advance();
        return name;
    }

    // Reads one object from its keyword to its 'end', calling itself for children. span may be
    // null, and then no positions are recorded below this object either.
    TFormObject ParseObject(int depth, TFormTextObjectSpan* span)
    {
        if (!IsObjectStart())
            FLexer.Fail(FToken.Offset, "expected 'object'");
        const std::size_t start = FToken.Offset;
        // An object without a component name keeps this empty name range at the keyword; the range
        // is replaced once a colon shows that there is a name.
        if (span)
            span->Keyword = span->NameBegin = span->NameEnd = start;
        // Also bounds the recursion and with it the stack. Lists draw on the same depth through
        // ParseValue.
        if (depth > MaxFormNesting)
            FLexer.Fail(start, "objects and lists nested deeper than " + std::to_string(MaxFormNesting) + " levels");
        if (++FObjects > MaxFormObjects)
            FLexer.Fail(start, "more than " + std::to_string(MaxFormObjects) + " objects");
        CountElement(start);
        TFormObject obj;
        if (IsKeyword("inherited"))
            obj.Flags = ffInherited;
        else if (IsKeyword("inline"))
            obj.Flags = ffInline;
        Advance();
        const std::size_t firstAt = FToken.Offset;
        const std::string first = ExpectName("a component or class name", 255);
        // Only the colon tells what the first name was: "object Ok: TButton" has a name and a
        // class, "object TButton" just a class.
        if (IsPunct(':')) {
            if (span) {
                span->NameBegin = firstAt;
                span->NameEnd = FLastEnd;
            }
            Advance();
            obj.Name = first;
            obj.ClassName = ExpectName("a class name", 239);
        } else {
            // The first word was read under the looser limit for component names, so a word that
            // turns out to be a class is measured again.
            if (first.size() > 239)
                FLexer.Fail(start, "class name is longer than 239 characters");
            obj.ClassName = first;
        }
        if (IsPunct('[')) {
            Advance();
            if (FToken.Kind != TTokenKind::Integer || FToken.Int < INT32_MIN || FToken.Int > INT32_MAX)
                FLexer.Fail(FToken.Offset, "expected a 32-bit child position");
            // Added to the flags, not assigned, because inherited or inline may already be set.
            obj.Flags |= ffChildPos;
            obj.Position = static_cast<int>(FToken.Int);
            Advance();
            Expect(']', "after the child position");
        }
        if (span)
            span->HeaderEnd = FLastEnd;
        for (;;) {
            if (FToken.Kind == TTokenKind::End)
                FLexer.Fail(FToken.Offset, "unexpected end of file: missing 'end' of object " + (obj.Name.empty() ? obj.ClassName : obj.Name));
            if (IsKeyword("end")) {
                if (span) {
                    span->EndKeyword = FToken.Offset;
                    span->End = FToken.End;
                }
                Advance();
                return obj;
            }
            if (IsObjectStart()) {
                // The pointer stays good during the call: deeper objects are added to the child's
                // own list, and the next sibling is appended to this one only after the call
                // returns.
                TFormTextObjectSpan* childSpan = span ? &span->Children.emplace_back() : nullptr;
                obj.Children.push_back(ParseObject(depth + 1, childSpan));
                continue;
            }
            if (FToken.Kind != TTokenKind::Ident)
                FLexer.Fail(FToken.Offset, "expected a property name, 'object' or 'end'");
            // Keeps the order in which ObjectText writes an object, properties first and then
            // children.
            if (!obj.Children.empty())
                FLexer.Fail(FToken.Offset, "properties must come before child objects");
            // Checked here and not by ExpectName, because a property name may be dotted, as in
            // Font.Name.
            if (FToken.Text.size() > 255)
                FLexer.Fail(FToken.Offset, "property name is longer than 255 characters");
            if (obj.Properties.size() == MaxFormProperties)
                FLexer.Fail(FToken.Offset, "an object with more than " + std::to_string(MaxFormProperties) + " properties");
            CountElement(FToken.Offset);
            TFormProperty property;
            // Must be copied before Advance, which replaces the token. A repeated property name is
            // not refused; both entries are kept in source order.
            property.Name = FToken.Text;
            TFormTextPropertySpan where;
            where.Name = FToken.Offset;
            Advance();
            Expect('=', "after the property name");
            where.ValueBegin = FToken.Offset;
            property.Value = ParseValue(depth);
            where.ValueEnd = FLastEnd;
            // One span is added for each property stored in obj, so the same index finds both.
            if (span)
                span->Properties.push_back(where);
            // String types wait until the whole value has been read, because one text in a list
            // can decide how its neighbours are stored.
            StoreTexts(property.Value, IsFontNameProperty(property.Name));
            obj.Properties.push_back(std::move(property));
        }
    }

    // Reads one value; depth is the level of the object or list that holds it. Strings come back
    // with the provisional type vaString, also inside lists, until StoreTexts has run over the
    // complete property value.
    TFormValue ParseValue(int depth)
    {
        TFormValue v;
        const std::size_t at = FToken.Offset;
        switch (FToken.Kind) {
        case TTokenKind::String:
            v.Type = TValueType::vaString;  // the final type is chosen by StoreTexts
            v.Text = FToken.Text;
            Advance();
            // The plus joins pieces that stand apart, for example on separate lines. Without it
            // they are separate values: ('a' 'b') has two items and ('a' + 'b') has one.
            while (IsPunct('+')) {
                Advance();
                if (FToken.Kind != TTokenKind::String)
                    FLexer.Fail(FToken.Offset, "expected a string after '+'");
                v.Text += FToken.Text;
                Advance();
            }
            return v;
        case TTokenKind::Integer:
            v.Int = FToken.Int;
            v.Type = IntegerValueType(v.Int);
            Advance();
            return v;
        case TTokenKind::Real:
            v.Type = FToken.RealType;
            v.Float = FToken.Real;
            Advance();
            return v;
        case TTokenKind::Binary:
            v.Type = TValueType::vaBinary;
            // The bytes are moved out to spare a copy of a large block; the Advance that follows
            // replaces the emptied token.
            v.Bytes = std::move(FToken.Bytes);
            Advance();
            return v;
        case TTokenKind::Ident:
            // Without this a property left without a value would take the next keyword as an
            // identifier, and the error would turn up far from its cause.
            if (IsKeyword("end") || IsObjectStart())
                break;
            if (SameText(FToken.Text, "True")) v.Type = TValueType::vaTrue;
            else if (SameText(FToken.Text, "False")) v.Type = TValueType::vaFalse;
            else if (SameText(FToken.Text, "nil")) v.Type = TValueType::vaNil;
            else {
                if (FToken.Text.size() > 255)
                    FLexer.Fail(at, "identifier is longer than 255 characters");
                v.Type = TValueType::vaIdent;
                v.Text = FToken.Text;
            }
            Advance();
            return v;
        case TTokenKind::Punct:
            if (IsPunct('['))
                return ParseSet();
            if (IsPunct('(')) {
                // A list counts as one level below its holder, so a list in a property of the root
                // sits at level 2.
                if (depth + 1 > MaxFormNesting)
                    FLexer.Fail(at, "objects and lists nested deeper than " + std::to_string(MaxFormNesting) + " levels");
                Advance();
                v.Type = TValueType::vaList;
                while (!IsPunct(')')) {
                    // These keywords cannot be list items, so meeting one means the ')' was
                    // forgotten. The error goes to the opening parenthesis, not to the place where
                    // the reader noticed.
                    if (FToken.Kind == TTokenKind::End || IsKeyword("end") || IsObjectStart())
                        FLexer.Fail(at, "unterminated list (missing ')')");
                    if (v.List.size() == MaxFormListItems)
                        FLexer.Fail(FToken.Offset, "a list of more than " + std::to_string(MaxFormListItems) + " values");
                    CountElement(FToken.Offset);
                    v.List.push_back(ParseValue(depth + 1));
                }
                Advance();
                return v;
            }
            break;
        default:
            break;
        }
        FLexer.Fail(at, "expected a value");
    }

    // Starts on the '['. An empty set is taken at once; otherwise a name must follow each comma,
    // so [a,] is an error. Repeated elements are kept in their order.
    TFormValue ParseSet()
    {
        TFormValue v;
        v.Type = TValueType::vaSet;
        Advance();
        if (IsPunct(']')) {
            Advance();
            return v;
        }
        for (;;) {
            if (v.Items.size() == MaxFormSetItems)
                FLexer.Fail(FToken.Offset, "a set of more than " + std::to_string(MaxFormSetItems) + " elements");
            CountElement(FToken.Offset);
            v.Items.push_back(ExpectName("a set element", 255));
            if (IsPunct(']')) {
                Advance();
                return v;
            }
            Expect(',', "or ']' in a set");
        }
    }

    // A list is stored all in Unicode as soon as one of its texts needs it.
    static void StoreTexts(TFormValue& v, bool forceUnicode)
    {
        // The flag passes down into nested lists but not up: in ('a' ('é')) the inner list is
        // forced to Unicode and the outer 'a' is not. TTextFormCheck::Value follows the same rule
        // and must be changed along with this one.
        if (IsStringType(v.Type)) {
            v.Type = TextValueType(v.Text, forceUnicode);
        } else if (v.Type == TValueType::vaList) {
            bool unicode = forceUnicode;
            for (const TFormValue& item : v.List)
                unicode = unicode || (IsStringType(item.Type) && !IsAscii(item.Text));
            for (TFormValue& item : v.List)
                StoreTexts(item, unicode);
        }
    }
};

// An empty result marks the types that DumpValue writes without a type comment. DesignerValue
// relies on that to know whether there is a comment to cut off.
const char* TypeName(TValueType t)
{
    switch (t) {
    case TValueType::vaInt8: return "vaInt8";
    case TValueType::vaInt16: return "vaInt16";
    case TValueType::vaInt32: return "vaInt32";
    case TValueType::vaInt64: return "vaInt64";
    case TValueType::vaExtended: return "vaExtended";
    case TValueType::vaSingle: return "vaSingle";
    case TValueType::vaCurrency: return "vaCurrency";
    case TValueType::vaDate: return "vaDate";
    case TValueType::vaString: return "vaString";
    case TValueType::vaLString: return "vaLString";
    case TValueType::vaWString: return "vaWString";
    case TValueType::vaUTF8String: return "vaUTF8String";
    default: return "";
    }
}

// The reverse of LexString. Control characters leave the quotes as decimal codes and quotes are
// doubled, so a, line feed, b'c is written 'a'#10'b''c'. A digit behind a code goes back inside
// quotes and cannot be read as part of the code.
void DumpString(std::string& out, std::string_view text)
{
    if (text.empty()) {
        out += "''";
        return;
    }
    bool quoted = false;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            if (quoted)
                out += '\'';
            quoted = false;
            out += '#' + std::to_string(u);
        } else {
            if (!quoted)
                out += '\'';
            quoted = true;
            out += c;
            if (c == '\'')
                out += '\'';
        }
    }
    if (quoted)
        out += '\'';
}

// Writes a value together with the line break that ends it. Cases that leave the switch by break
// get a type comment first; those that return have ended their own line.
void DumpValue(std::string& out, const TFormValue& v, const std::string& indent)
{
    switch (v.Type) {
    case TValueType::vaList:
        if (v.List.empty()) {
            out += "()\n";
            return;
        }
        out += "(\n";
        for (const TFormValue& item : v.List) {
            out += indent + "  ";
            DumpValue(out, item, indent + "  ");
        }
        out += indent + ")\n";
        return;
    case TValueType::vaInt8:
    case TValueType::vaInt16:
    case TValueType::vaInt32:
    case TValueType::vaInt64:
        out += std::to_string(v.Int);
        break;
    case TValueType::vaExtended:
    case TValueType::vaSingle:
    case TValueType::vaCurrency:
    case TValueType::vaDate: {
        char buffer[64];
        // Without a precision, std::to_chars gives the shortest digits that read back as the same
        // double, so no value is lost in the text.
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v.Float);
        std::string number(buffer, error == std::errc() ? end : buffer);
        // A bare "2" would be lexed as an integer, so it becomes "2.0". The letters in the set
        // leave forms with an exponent, and inf or nan, as they are.
        if (number.find_first_of(".en") == std::string::npos)
            number += ".0";
        out += number;
        if (v.Type == TValueType::vaSingle) out += 's';
        if (v.Type == TValueType::vaCurrency) out += 'c';
        if (v.Type == TValueType::vaDate) out += 'd';
        break;
    }
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
    case TValueType::vaUTF8String:
        DumpString(out, v.Text);
        break;
    case TValueType::vaIdent: out += v.Text; out += '\n'; return;
    case TValueType::vaFalse: out += "False\n"; return;
    case TValueType::vaTrue: out += "True\n"; return;
    case TValueType::vaNil: out += "nil\n"; return;
    case TValueType::vaSet:
        out += '[';
        for (std::size_t i = 0; i < v.Items.size(); ++i)
            out += (i ? ", " : "") + v.Items[i];
        out += "]\n";
        return;
    case TValueType::vaBinary: {
        static const char digits[] = "0123456789ABCDEF";
        if (v.Bytes.empty()) {
            out += "{}\n";
            return;
        }
        out += "{";
        for (std::size_t i = 0; i < v.Bytes.size(); ++i) {
            // Starts a row of 32 bytes, or 64 digits; at index 0 it puts the first row below the
            // brace.
            if (i % 32 == 0)
                out += "\n" + indent + "  ";
            out += digits[v.Bytes[i] >> 4];
            out += digits[v.Bytes[i] & 15];
        }
        out += "}\n";
        return;
    }
    default:
        // Keeps the dump going for a type that has no text form, where DesignerValue throws. The
        // word nil stands in for the value, and the comment carries the type's number.
        out += "nil  // unsupported value type " + std::to_string(static_cast<int>(v.Type)) + "\n";
        return;
    }
    out += "  // ";
    out += TypeName(v.Type);
    out += '\n';
}

// One value as a designer writes it, without the line break that ends it.
void DesignerValue(std::string& out, const TFormValue& v, const std::string& indent)
{
    // Compares by enum order, so numbers beyond vaUTF8String are refused before the switch could
    // hand them to DumpValue and its substitute nil.
    if (static_cast<int>(v.Type) > static_cast<int>(TValueType::vaUTF8String))
        throw EFilerError("value type " + std::to_string(static_cast<int>(v.Type)) + " has no text form");
    switch (v.Type) {
    case TValueType::vaList:
        out += '(';
        for (const TFormValue& item : v.List) {
            out += "\n" + indent + "  ";
            DesignerValue(out, item, indent + "  ");
        }
        out += ')';
        return;
    case TValueType::vaBinary: {
        static const char digits[] = "0123456789ABCDEF";
        out += '{';
        for (std::size_t i = 0; i < v.Bytes.size(); ++i) {
            if (i % 32 == 0)
                out += "\n" + indent + "  ";
            out += digits[v.Bytes[i] >> 4];
            out += digits[v.Bytes[i] & 15];
        }
        out += '}';
        return;
    }
    case TValueType::vaNull:
    case TValueType::vaCollection:
        throw EFilerError("value type " + std::to_string(static_cast<int>(v.Type)) + " has no text form");
    case TValueType::vaExtended:
    case TValueType::vaSingle:
    case TValueType::vaCurrency:
    case TValueType::vaDate:
        // "inf" would compile back as an identifier.
        if (!std::isfinite(v.Float))
            throw EFilerError("a real number that is not finite has no text form");
        [[fallthrough]];
    default: {
        // Rendered into a string of its own so that the tail can be cut without touching out. The
        // last "  // " is the one to cut, since a text may contain the same characters, as in 'a
        // // b'  // vaString. An identifier has no type comment, and erasing at a position not
        // found would throw, hence the test.
        std::string line;
        DumpValue(line, v, indent);
        line.pop_back();  // the line break
        // The dump's own form, less the type comment that follows a text or a number.
        if (TypeName(v.Type)[0] != '\0')
            line.erase(line.rfind("  // "));
        out += line;
        return;
    }
    }
}

// The object lines both text forms share; they differ only in how a value is written (the dump's
// writer ends its own lines, with a type comment).
using TValueWriter = void (*)(std::string& out, const TFormValue& v, const std::string& indent);

// Writes an object, its properties and then its children, two spaces deeper per level. endLine
// says that the value writer leaves its line open: true for DesignerValue, false for DumpValue,
// which would otherwise be followed by blank lines.
void ObjectText(std::string& out, const TFormObject& obj, const std::string& indent, TValueWriter value, bool endLine)
{
    out += indent;
    // The text has room for one keyword. With both flags set inline wins and the inherited flag is
    // lost, a case TTextFormCheck reports as a fault.
    out += (obj.Flags & ffInline) ? "inline " : (obj.Flags & ffInherited) ? "inherited " : "object ";
    out += obj.Name.empty() ? obj.ClassName : obj.Name + ": " + obj.ClassName;
    if (obj.Flags & ffChildPos)
        out += " [" + std::to_string(obj.Position) + "]";
    out += '\n';
    for (const TFormProperty& property : obj.Properties) {
        out += indent + "  " + property.Name + " = ";
        value(out, property.Value, indent + "  ");
        if (endLine)
            out += '\n';
    }
    for (const TFormObject& child : obj.Children)
        ObjectText(out, child, indent + "  ", value, endLine);
    out += indent + "end\n";
}

// The same words, in any letter case, that the parser tests with IsObjectStart and for the end of
// an object.
bool IsKeywordText(std::string_view word)
{
    for (const char* k : {"end", "object", "inherited", "inline"})
        if (SameText(word, k))
            return true;
    return false;
}

// One identifier as the lexer reads it, dotted parts only where allowed.
bool IsIdentText(std::string_view text, bool dotted)
{
    if (text.empty() || !IsIdentStart(text[0]))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        // Follows LexIdent: a dot needs an identifier start behind it, so "A.B" passes while
        // "A..B", "A.1" and "A." do not.
        if (text[i] == '.' && dotted && i + 1 < text.size() && IsIdentStart(text[i + 1]))
            continue;
        if (!IsIdentChar(text[i]))
            return false;
    }
    return true;
}

bool IsIntegerType(TValueType t)
{
    return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32 || t == TValueType::vaInt64;
}

bool IsRealType(TValueType t)
{
    return t == TValueType::vaExtended || t == TValueType::vaSingle || t == TValueType::vaCurrency
        || t == TValueType::vaDate;
}

// Walks a tree in the order of ReadFormStream's offsets, stopping at the first fault.
class TTextFormCheck {
public:
    // Returns the first thing that would not survive being written as text and compiled again,
    // with its item number. A fault in a property is found before those in the children, as in the
    // written order.
    std::optional<TTextFormFault> Object(const TFormObject& obj)
    {
        // Items are numbered depth first. With a root at 0 whose first property holds a list of
        // two values, the property is 1, the values are 2 and 3, and the next property is 4.
        const std::size_t at = FItem++;
        if ((obj.Flags & ffInherited) && (obj.Flags & ffInline))
            return Fault(at, "object " + obj.Name + " is both inherited and inline, and the text form says only one");
        if (!IsIdentText(obj.ClassName, false))
            return Fault(at, "class name '" + obj.ClassName + "' is not an identifier");
        if (!obj.Name.empty() && !IsIdentText(obj.Name, false))
            return Fault(at, "component name '" + obj.Name + "' is not an identifier");
        for (const TFormProperty& property : obj.Properties) {
            // A property and its value share this number; list entries draw numbers of their own.
            const std::size_t item = FItem++;
            if (!IsIdentText(property.Name, true) || IsKeywordText(property.Name))
                return Fault(item, "property name '" + property.Name + "' is not an identifier the text form can hold");
            if (auto fault = Value(property.Value, item, property.Name, IsFontNameProperty(property.Name)))
                return fault;
        }
        for (const TFormObject& child : obj.Children)
            if (auto fault = Object(child))
                return fault;
        return std::nullopt;
    }

private:
    std::size_t FItem = 0;

    static std::optional<TTextFormFault> Fault(std::size_t item, std::string detail)
    {
        return TTextFormFault{item, std::move(detail)};
    }

    // unicode: the compiler stores this text as Unicode whatever it holds (a font's name, a list
    // with a text beyond ASCII).
    std::optional<TTextFormFault> Value(const TFormValue& v, std::size_t item, const std::string& name, bool unicode)
    {
        // The text says a value, and the compiler picks how to store it: a stream that picked
        // otherwise would come back in other bytes.
        if (IsIntegerType(v.Type) && v.Type != IntegerValueType(v.Int))
            return Fault(item, name + " holds " + std::to_string(v.Int) + " as " + TypeName(v.Type) + ", which the text form gives back as "
                                   + TypeName(IntegerValueType(v.Int)));
        // Asks TextValueType, as StoreTexts does, which type the text would get. A different
        // stored type would change on the way through the text even though its characters stay the
        // same.
        if (IsStringType(v.Type) && v.Type != TextValueType(v.Text, unicode))
            return Fault(item, name + " holds a text of " + std::to_string(v.Text.size()) + " bytes as " + TypeName(v.Type)
                                   + ", which the text form gives back as " + TypeName(TextValueType(v.Text, unicode)));
        if (IsRealType(v.Type) && !std::isfinite(v.Float))
            return Fault(item, name + " holds " + (std::isnan(v.Float) ? "NaN" : v.Float > 0 ? "infinity" : "-infinity")
                                   + ", which the text form has no number for");
        if (v.Type == TValueType::vaIdent) {
            if (!IsIdentText(v.Text, true))
                return Fault(item, name + " holds the identifier '" + v.Text + "', which the text form cannot write");
            // The parser would take such words as a keyword or a constant: an identifier True, for
            // instance, comes back as vaTrue.
            if (IsKeywordText(v.Text) || SameText(v.Text, "True") || SameText(v.Text, "False") || SameText(v.Text, "nil"))
                return Fault(item, name + " holds the identifier '" + v.Text + "', which reads back as another value");
        }
        // Set elements have no numbers of their own, so a fault in one is reported at the item
        // that holds the set.
        if (v.Type == TValueType::vaSet)
            for (const std::string& element : v.Items)
                if (!IsIdentText(element, false))
                    return Fault(item, name + " holds the set element '" + element + "', which is not an identifier");
        if (v.Type == TValueType::vaList) {
            // Repeats the decision of StoreTexts: one text beyond ASCII among the direct entries
            // makes the whole list Unicode, as does the flag from outside.
            bool unicodeList = unicode;
            for (const TFormValue& entry : v.List)
                unicodeList = unicodeList || (IsStringType(entry.Type) && !IsAscii(entry.Text));
            for (const TFormValue& entry : v.List)
                if (auto fault = Value(entry, FItem++, name, unicodeList))
                    return fault;
        }
        if (v.Type == TValueType::vaNull || v.Type == TValueType::vaCollection)
            return Fault(item, name + " holds a value of type " + std::to_string(static_cast<int>(v.Type))
                                   + ", which has no text form");
        return std::nullopt;
    }
};

// Compares what a value says and not how wide it is stored: 5 as vaInt8 equals 5 as vaInt32, and
// equal texts match across the four string types. Real types must match exactly.
bool SameValue(const TFormValue& a, const TFormValue& b)
{
    if (IsIntegerType(a.Type) || IsIntegerType(b.Type))
        return IsIntegerType(a.Type) && IsIntegerType(b.Type) && a.Int == b.Int;
    if (IsStringType(a.Type) || IsStringType(b.Type))
        return IsStringType(a.Type) && IsStringType(b.Type) && a.Text == b.Text;
    if (a.Type != b.Type)
        return false;
    // Comparing bits tells 0.0 from -0.0, and lets a NaN equal another with the same bits, which
    // == on doubles would not.
    if (IsRealType(a.Type))
        return std::bit_cast<std::uint64_t>(a.Float) == std::bit_cast<std::uint64_t>(b.Float);
    // For lists this looks at the length alone; TTreeCompare::Value goes through the entries, so
    // that a difference is reported at the entry and not at the list.
    return a.Text == b.Text && a.Items == b.Items && a.Bytes == b.Bytes && a.List.size() == b.List.size();
}

class TTreeCompare {
public:
    // Gives the number of the first item that differs, counted as in TTextFormCheck, or nothing
    // when the trees agree. Names are compared with their letter case.
    std::optional<std::size_t> Object(const TFormObject& a, const TFormObject& b)
    {
        const std::size_t at = FItem++;
        // The counts are compared before the loops, which use one index for both trees.
        if (a.Flags != b.Flags || a.Position != b.Position || a.ClassName != b.ClassName || a.Name != b.Name
            || a.Properties.size() != b.Properties.size() || a.Children.size() != b.Children.size())
            return at;
        for (std::size_t i = 0; i < a.Properties.size(); ++i) {
            const std::size_t item = FItem++;
            if (a.Properties[i].Name != b.Properties[i].Name)
                return item;
            if (auto differs = Value(a.Properties[i].Value, b.Properties[i].Value, item))
                return differs;
        }
        for (std::size_t i = 0; i < a.Children.size(); ++i)
            if (auto differs = Object(a.Children[i], b.Children[i]))
                return differs;
        return std::nullopt;
    }

private:
    std::size_t FItem = 0;

    std::optional<std::size_t> Value(const TFormValue& a, const TFormValue& b, std::size_t item)
    {
        if (!SameValue(a, b))
            return item;
        // SameValue has already found the lengths equal, so the index is valid in b as well.
        for (std::size_t i = 0; i < a.List.size(); ++i)
            if (auto differs = Value(a.List[i], b.List[i], FItem++))
                return differs;
        return std::nullopt;
    }
};

} // namespace

// A new checker for each call, so numbering starts at 0 with the root.
std::optional<TTextFormFault> FindTextFormFault(const TFormObject& root) { return TTextFormCheck().Object(root); }

std::optional<std::size_t> FirstDifferentItem(const TFormObject& a, const TFormObject& b)
{
    return TTreeCompare().Object(a, b);
}

// Builds the bytes that a {file '...'} block stands for: a four-byte length and then the picture.
// If sharper copies for scales 2 to 4 are found beside the file, they are packed with it into a
// picture set; a file without copies goes in unchanged.
std::vector<std::uint8_t> PictureFileBlock(const std::filesystem::path& file, std::int64_t maxBytes)
{
    // The system's reason, and never a wait on a FIFO or a device.
    const std::vector<std::uint8_t> contents = ReadWholeFile(file.string(), maxBytes);
    std::vector<std::vector<std::uint8_t>> sharper;
    // Entries point into the vectors that hold the file contents, so those must stay alive and
    // unchanged until MakePictureSet has run.
    std::vector<TPictureSetEntry> entries{{1.0, contents.data(), contents.size()}};
    std::int64_t left = maxBytes - std::int64_t(contents.size());
    // Room for the three scales, so the outer vector does not reallocate while entries refer to
    // its contents.
    sharper.reserve(3);
    for (int scale = 2; scale <= 4; ++scale) {
        const std::filesystem::path name = SharperFileName(file.string(), scale);
        std::error_code error;
        // The overload with an error code does not throw, so a copy that is missing or cannot be
        // examined is skipped. Gaps are fine: a file may have a copy for 3 and none for 2.
        if (!std::filesystem::is_regular_file(name, error))
            continue;
        try {
            // The files share one budget, so a copy may use what the earlier ones left. The floor
            // of 0 keeps the limit from going negative.
            sharper.push_back(ReadWholeFile(name.string(), std::max<std::int64_t>(left, 0)));
        } catch (const EFilerError& e) {
            throw EFilerError("the sharper copy '" + name.filename().string() + "': " + e.Message());
        }
        left -= std::int64_t(sharper.back().size());
        entries.push_back({double(scale), sharper.back().data(), sharper.back().size()});
    }
    const std::vector<std::uint8_t> set = sharper.empty() ? std::vector<std::uint8_t>() : MakePictureSet(entries);
    const std::vector<std::uint8_t>& body = sharper.empty() ? contents : set;
    // The finished body is measured again, because a set is a new block whose size need not be the
    // sum of its files.
    if (std::int64_t(body.size()) > maxBytes)
        throw EFilerError("the file and its sharper copies take " + std::to_string(body.size()) +
                          " bytes, more than the " + std::to_string(maxBytes) + " a block holds");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(body.size() + 4);
    // The length goes lowest byte first and does not count its own four bytes: a body of 258 bytes
    // begins 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(body.size() >> (8 * i)));
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// The parser lives only for this call, so its view of source needs to hold no longer than that.
// spans may be null when the caller has no use for positions.
TFormObject CompileFormText(std::string_view source, const std::string& fileName, const std::filesystem::path& baseDir,
                            TFormTextObjectSpan* spans)
{
    // Clears what an earlier run left, since the parser appends children and properties. If
    // parsing throws, the spans hold whatever had been recorded up to the error.
    if (spans)
        *spans = {};
    return TParser(source, fileName, baseDir).ParseRoot(spans);
}

// indent is the indentation of the line the value begins on; further lines of a list or binary
// block go two spaces deeper. The result has no final line break, and a value without a text form
// throws EFilerError.
std::string FormValueText(const TFormValue& value, const std::string& indent)
{
    std::string out;
    DesignerValue(out, value, indent);
    return out;
}

// Meant for reading: values carry type comments, and a type without a text form is written as nil
// where WriteFormText throws.
std::string DumpFormText(const TFormObject& root)
{
    std::string out;
    ObjectText(out, root, "", &DumpValue, false);
    return out;
}

// Names and identifiers are written as they stand, without a check that they can be read back.
// FindTextFormFault answers that question and is not called from here.
std::string WriteFormText(const TFormObject& root)
{
    std::string out;
    ObjectText(out, root, "", &DesignerValue, true);
    return out;
}

} // namespace qlx
