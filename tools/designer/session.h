// What every view of the designer window shares: the open document and the one way to change
// it, a command line, so that a session can be replayed by the headless script runner.
#pragma once

#include "designdoc.h"

#include <QString>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qlx {

class TDesignSession {
public:
    std::unique_ptr<TFormDocument> Doc;

    // Runs one command on the document and appends it to the record when it succeeded. A refused
    // command changes nothing; its message goes to OnError and the result is false.
    bool Run(const std::string& command);
    // As Run, but the message is given back instead of reported (the inspector shows it by its row).
    bool Try(const std::string& command, QString& message);

    void SetRecord(const std::string& path);
    // Called when a command could not run; the window shows the message in its status bar.
    std::function<void(const QString&)> OnError;
    // Called after a refused command: the document made its components anew, so every view
    // finds them again (it does not call its own change handler then).
    std::function<void()> OnFailed;

private:
    std::ofstream FRecord;
};

// Helpers for building command lines.
std::string QuotedText(const std::string& utf8);           // the text form's quoted string, #codes past ASCII
std::string Names(const std::vector<TComponent*>& components); // "A,B,C"

} // namespace qlx
