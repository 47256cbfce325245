// Run-time library: the exception family and the small helpers everything else uses.
#pragma once

#include "qlxglobal.h"

#include <cstdint>
#include <exception>
#include <string>

namespace QLX_EXPORT qlx {

// Texts are UTF-8 throughout; the class library converts at the windowing edge.
using String = std::string;

// Root of the library's exception family. Message is what the error box shows.
class Exception : public std::exception {
public:
    explicit Exception(String message, int helpContext = 0)
        : FMessage(std::move(message)), FHelpContext(helpContext) {}

    const String& Message() const noexcept { return FMessage; }
    void SetMessage(String value) { FMessage = std::move(value); }
    int HelpContext() const noexcept { return FHelpContext; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    String FMessage;
    int FHelpContext;
};

// Dropped silently by the application's exception handling.
class EAbort : public Exception {
public:
    using Exception::Exception;
};

class EConvertError : public Exception { public: using Exception::Exception; };
class EComponentError : public Exception { public: using Exception::Exception; };
class EResNotFound : public Exception { public: using Exception::Exception; };
class EInvalidGraphic : public Exception { public: using Exception::Exception; };
class EInvalidOperation : public Exception { public: using Exception::Exception; };
class EFilerError : public Exception { public: using Exception::Exception; };
// Memory exhausted. Its message needs no memory of its own (it fits a short string's buffer).
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};
class EReadError : public EFilerError { public: using EFilerError::EFilerError; };
class EWriteError : public EFilerError { public: using EFilerError::EFilerError; };
class EClassNotFound : public EFilerError { public: using EFilerError::EFilerError; };
// A value beyond what the library can hold or show; the message names the value and its limit.
class ERangeError : public Exception { public: using Exception::Exception; };

[[noreturn]] void Abort();

// UseBoolStrs gives the words "True" and "False"; otherwise "-1" and "0".
String BoolToStr(bool value, bool useBoolStrs = false);

// printf-style "%s" substitution, enough for the library's own message templates.
String Format(const String& pattern, const String& arg);

} // namespace qlx
