#pragma once
// The program's message boxes, behind one replaceable handler: the window installs one that shows
// real boxes, tests install RecordingMessages. Without a handler, texts go to stderr and every
// question is answered yes. Texts are passed on as bytes; no encoding is converted here.

#include <string>
#include <utility>
#include <vector>

// Caption of every message and error box.
inline constexpr const char* kApplicationTitle = "Tivano";

class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    // Plain box with an OK button.
    virtual void Message(const std::string& text) = 0;
    // Error box of the default exception handler; text is already in its final form (ExceptionText).
    virtual void Error(const std::string& text) = 0;
    // Yes/No question; true for yes.
    virtual bool Confirm(const std::string& question) = 0;
};

// Installs handler (nullptr: the stderr default) and returns the one installed before.
MessageHandler* SetMessageHandler(MessageHandler* handler);
MessageHandler* CurrentMessageHandler();

void ShowMessage(const std::string& text);
// Shows ExceptionText(text) as an error.
void ShowError(const std::string& text);
bool Confirm(const std::string& question);

// The text of an exception as the error box shows it: "." is appended unless the text is empty or
// ends in "." or a character sorting below it ("abc" -> "abc.", "abc!" and "abc " stay).
std::string ExceptionText(const std::string& text);
// The default exception handler; call inside a catch block. A std::exception shows its what(),
// anything else an empty text.
void ShowCurrentException();

// Installs a handler for the lifetime of the guard, then puts the previous one back.
class ScopedMessageHandler {
public:
    explicit ScopedMessageHandler(MessageHandler& handler) : previous_(SetMessageHandler(&handler)) {}
    ~ScopedMessageHandler() { SetMessageHandler(previous_); }
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    MessageHandler* previous_;
};

// Shows nothing and answers yes: for benchmarks and fuzzing, where messages are expected and unread.
class SilentMessages : public MessageHandler {
public:
    void Message(const std::string&) override {}
    void Error(const std::string&) override {}
    bool Confirm(const std::string&) override { return true; }
};

// Writes every box's text to stderr, one line each after `prefix`, and counts them; Confirm
// answers yes. For the command-line tools.
class StderrMessages : public MessageHandler {
public:
    explicit StderrMessages(std::string prefix = {}) : prefix_(std::move(prefix)) {}
    int count = 0;
    void Message(const std::string& text) override { Report(text); }
    void Error(const std::string& text) override { Report(text); }
    bool Confirm(const std::string& question) override
    {
        Report(question);
        return true;
    }
    void Report(const std::string& text);

private:
    std::string prefix_;
};

// Records every box in order and never blocks; Confirm answers confirmAnswer.
class RecordingMessages : public MessageHandler {
public:
    enum class Kind { Message, Error, Confirm };
    struct Entry {
        Kind kind;
        std::string text;
        bool operator==(const Entry&) const = default;
    };

    std::vector<Entry> entries;
    bool confirmAnswer = true;

    void Message(const std::string& text) override { entries.push_back({Kind::Message, text}); }
    void Error(const std::string& text) override { entries.push_back({Kind::Error, text}); }
    bool Confirm(const std::string& question) override
    {
        entries.push_back({Kind::Confirm, question});
        return confirmAnswer;
    }

    // The texts of one kind, in order.
    std::vector<std::string> Texts(Kind kind) const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries)
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
    void Clear() { entries.clear(); }
};
