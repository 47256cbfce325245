/*
 * Carries commands from the views to the document and builds the texts they are made of. Run rests
 * on Try, which executes, calls OnFailed on a refusal and records on success; only Run reports
 * through OnError, after OnFailed has returned.
 */
#include "session.h"
#include "streams.h"

namespace qlx {

bool TDesignSession::Try(const std::string& command, QString& message)
{
    try {
        Doc->Execute(command);
    } catch (const Exception& e) {
        message = QString::fromStdString(e.Message());
        if (OnFailed)
            OnFailed();
        return false;
    }
    // Flushed at each command, so that the record is complete up to the last success even if the
    // program dies.
    if (FRecord.is_open()) {
        FRecord << command << '\n';
        FRecord.flush();
    }
    return true;
}

bool TDesignSession::Run(const std::string& command)
{
    QString message;
    if (Try(command, message))
        return true;
    if (OnError)
        OnError(QString::fromStdString(command) + ": " + message);
    return false;
}

void TDesignSession::SetRecord(const std::string& path)
{
    if (path.empty())
        return;
    FRecord.open(path, std::ios::out | std::ios::trunc);
    if (!FRecord)
        throw EFCreateError("Cannot create file \"" + path + "\"");
}

// Quotes open and close around runs of printable ASCII: It's é becomes 'It''s '#233. A character
// beyond 16 bits gives two codes, one for each surrogate.
std::string QuotedText(const std::string& utf8)
{
    std::string out;
    bool open = false;
    const QString text = QString::fromStdString(utf8);
    for (QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= 0x20 && u < 0x7f) {
            if (!open) {
                out += '\'';
                open = true;
            }
            out += char(u);
            if (u == '\'')
                out += '\'';
        } else {
            if (open) {
                out += '\'';
                open = false;
            }
            out += '#' + std::to_string(unsigned(u));
        }
    }
    if (open)
        out += '\'';
    return out.empty() ? "''" : out;
}

std::string Names(const std::vector<TComponent*>& components)
{
    std::string out;
    for (TComponent* c : components) {
        if (!out.empty())
            out += ',';
        out += c->Name();
    }
    return out;
}

} // namespace qlx
