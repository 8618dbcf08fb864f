#include "messages.h"

#include <exception>
#include <iostream>

namespace {

// Used before the window installs its handler (and by tools without a window).
StderrMessages& DefaultHandler()
{
    static StderrMessages handler;
    return handler;
}

MessageHandler* installed = nullptr;

MessageHandler& Handler() { return installed ? *installed : DefaultHandler(); }

}  // namespace

MessageHandler* SetMessageHandler(MessageHandler* handler) { return std::exchange(installed, handler); }

MessageHandler* CurrentMessageHandler() { return installed; }

void ShowMessage(const std::string& text) { Handler().Message(text); }

void ShowError(const std::string& text) { Handler().Error(ExceptionText(text)); }

bool Confirm(const std::string& question) { return Handler().Confirm(question); }

std::string ExceptionText(const std::string& text)
{
    // Compared as unsigned bytes, so any non-ASCII last byte sorts above ".".
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
    return text;
}

void ShowCurrentException()
{
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled, this
        // ends the program through std::terminate.
        throw;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("");
    }
}

void StderrMessages::Report(const std::string& text)
{
    ++count;
    std::cerr << prefix_ << text << '\n';
}
