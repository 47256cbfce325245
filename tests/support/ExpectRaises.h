// The check that a call raises one of the library's exceptions with a given message; no Qt, so
// that the Qt-free suites use it too.
#pragma once

#include "rtl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <typeinfo>
#include <utility>

using namespace qlx;

// A type's name as the source spells it, for failure messages.
inline std::string TypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

// Inside a handler: what the exception in flight is.
inline std::string DescribeRaised()
{
    try {
        throw;
    } catch (const Exception& e) {
        return TypeName(typeid(e)) + ": " + e.Message();
    } catch (const std::exception& e) {
        return TypeName(typeid(e)) + ": " + e.what();
    } catch (...) {
        return "something that is no std::exception";
    }
}

// Expects call() to raise E (or a class derived from it) whose Message() matches message: a
// string must be the whole message, a matcher such as testing::HasSubstr what it must hold.
// what names the case in a failure; then, if given, checks more of the exception raised. A
// failure names the caller's line too.
template <class E, class F>
void ExpectRaises(F&& call, const testing::Matcher<const std::string&>& message, const std::string& what = {},
                  const std::function<void(const E&)>& then = {},
                  std::source_location caller = std::source_location::current())
{
    const testing::ScopedTrace trace(caller.file_name(), int(caller.line()), "ExpectRaises called here");
    const std::string where = what.empty() ? std::string() : what + ": ";
    const std::string expected = TypeName(typeid(E));
    try {
        std::forward<F>(call)();
    } catch (const E& e) {
        EXPECT_THAT(e.Message(), message) << where << TypeName(typeid(e)) << " with another message";
        if (then)
            then(e);
        return;
    } catch (...) {
        ADD_FAILURE() << where << "expected " << expected << ", raised " << DescribeRaised();
        return;
    }
    ADD_FAILURE() << where << "expected " << expected << ", nothing was raised";
}
