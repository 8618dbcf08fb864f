/*
 * Checks how messages, errors and questions reach the installed handler, or stderr when there is
 * none. Most tests install a RecordingMessages through a ScopedMessageHandler, call the free
 * functions and compare what was recorded. Errors and caught exceptions get the full-stop rule of
 * ExceptionText, while messages and questions pass unchanged. The handler is state shared by all
 * tests, so each test has to leave none installed.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Kind = RecordingMessages::Kind;

TEST(ExceptionText, AppendsAFullStopUnlessTheTextEndsInOneOrBelowIt)
{
    struct Case {
        std::string text;
        std::string shown;
    };
    // The last byte alone decides, and it has to compare as unsigned: as a signed char, the end of
    // the Cyrillic word would be negative and get no full stop.
    const Case cases[] = {
        {"abc", "abc."},
        {"Unable to write to /opt/tivano/Tivano.ini", "Unable to write to /opt/tivano/Tivano.ini."},
        {"'0x' is not a valid integer value", "'0x' is not a valid integer value."},
        {"abc.", "abc."},
        {"...", "..."},
        {"", ""},
        {"abc!", "abc!"},    // '!' sorts below '.'
        {"abc ", "abc "},    // so does the blank
        {"abc-", "abc-"},    // '-' is the character just below '.'
        {"abc,", "abc,"},
        {"'25:7'", "'25:7'"},  // a closing quote sorts below '.'
        {"f(x)", "f(x)"},
        {"line\n", "line\n"},
        {"abc/", "abc/."},  // '/' is the character just above '.'
        {"7", "7."},
        {"why?", "why?."},
        {"Ошибка", "Ошибка."},  // non-ASCII bytes sort above '.'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ExceptionText(c.text), c.shown);
    }
}

TEST(Messages, RecorderKeepsEveryBoxInOrderAndAnswersAsTold)
{
    RecordingMessages rec;
    ScopedMessageHandler guard(rec);
    ShowMessage("File is saved in /media/usb/FDU_050309.fdu");
    ShowError("Cannot open file /tmp/x.fdu");
    // The answer is set between the two questions, so the recorder has to look it up at each call.
    rec.confirmAnswer = false;
    EXPECT_FALSE(Confirm("Delete record?"));
    rec.confirmAnswer = true;
    EXPECT_TRUE(Confirm("Delete record?"));
    ShowError("Failed!");
    ShowMessage("");

    const std::vector<RecordingMessages::Entry> expected = {
        {Kind::Message, "File is saved in /media/usb/FDU_050309.fdu"},
        {Kind::Error, "Cannot open file /tmp/x.fdu."},
        {Kind::Confirm, "Delete record?"},
        {Kind::Confirm, "Delete record?"},
        {Kind::Error, "Failed!"},
        {Kind::Message, ""},
    };
    EXPECT_EQ(rec.entries, expected);
    EXPECT_EQ(rec.Texts(Kind::Error), (std::vector<std::string>{"Cannot open file /tmp/x.fdu.", "Failed!"}));
    rec.Clear();
    EXPECT_TRUE(rec.entries.empty());
}

TEST(Messages, MessagesAreNotAlteredByTheSeam)
{
    RecordingMessages rec;
    ScopedMessageHandler guard(rec);
    // Holds bytes that are not valid UTF-8 and a control character, so any conversion on the way
    // would show.
    const std::string bytes = "Tivano v1.0.3.3 [Norvik] \xC0\x98\x01";
    ShowMessage(bytes);
    EXPECT_TRUE(Confirm(bytes));
    ASSERT_EQ(rec.entries.size(), 2u);
    EXPECT_EQ(rec.entries[0].text, bytes);
    EXPECT_EQ(rec.entries[1].text, bytes);
}

TEST(Messages, GuardsNestAndPutThePreviousHandlerBack)
{
    RecordingMessages outer, inner;
    {
        // Each guard puts back the handler it found, so the inner one has to end first, as the
        // nested scopes ensure.
        ScopedMessageHandler outerGuard(outer);
        EXPECT_EQ(CurrentMessageHandler(), &outer);
        {
            ScopedMessageHandler innerGuard(inner);
            ShowMessage("inner");
        }
        ShowMessage("outer");
    }
    EXPECT_EQ(CurrentMessageHandler(), nullptr);
    EXPECT_EQ(outer.Texts(Kind::Message), std::vector<std::string>{"outer"});
    EXPECT_EQ(inner.Texts(Kind::Message), std::vector<std::string>{"inner"});

    // Installs the recorder by hand, without a guard. The second call must follow, or later tests
    // would be left with a pointer to a local that is gone.
    MessageHandler* before = SetMessageHandler(&outer);
    EXPECT_EQ(before, nullptr);
    EXPECT_EQ(SetMessageHandler(before), &outer);
}

TEST(Messages, WithoutAHandlerTextsGoToStderrAndQuestionsAreAnsweredYes)
{
    // A handler left behind by another test would take the texts away from stderr.
    ASSERT_EQ(CurrentMessageHandler(), nullptr);
    testing::internal::CaptureStderr();
    ShowMessage("hello");
    ShowError("bad");
    const bool answer = Confirm("Delete record?");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answer);
    EXPECT_NE(err.find("hello"), std::string::npos);
    // The full stop is added even without a handler.
    EXPECT_NE(err.find("bad."), std::string::npos);
    EXPECT_NE(err.find("Delete record?"), std::string::npos);
}

TEST(Messages, DefaultExceptionHandlerShowsTheTextOrNothing)
{
    RecordingMessages rec;
    ScopedMessageHandler guard(rec);
    try {
        throw std::runtime_error("Cannot perform this operation on an empty dataset");
    } catch (...) {
        // Has to be called inside the catch block, since the exception is current only there.
        ShowCurrentException();
    }
    try {
        throw std::out_of_range("Failed to set data for ''");
    } catch (...) {
        ShowCurrentException();
    }
    try {
        // An int carries no text, yet a box is still recorded, with an empty text. That makes
        // three entries.
        throw 42;
    } catch (...) {
        ShowCurrentException();
    }
    EXPECT_EQ(rec.Texts(Kind::Error),
              (std::vector<std::string>{"Cannot perform this operation on an empty dataset.",
                                        "Failed to set data for ''", ""}));
    EXPECT_EQ(rec.entries.size(), 3u);
}

}  // namespace
