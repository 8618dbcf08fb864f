// The ".fdu" association as the desktop sees it after a start: the real freedesktop tools (xdg-mime,
// gio, update-mime-database, update-desktop-database) find the type, the default application and its
// icon, and opening a document starts the program with it. Skipped where the tools are not installed.
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>

#include "app/support_app.h"
#include "platform/registry.h"

namespace {

using namespace apptest;
namespace fs = std::filesystem;

class AssociationTest : public AppTest {
protected:
    void SetUp() override
    {
        for (const char* tool : {"xdg-mime", "gio", "update-mime-database", "update-desktop-database"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }

    // A desktop tool run as the user's session would, on the test's own XDG folders.
    QString Run(const QString& program, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", QString::fromStdString(DataHome()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigHome()));
        env.insert("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
        env.insert("HOME", QString::fromStdString(temp.File("home")));
        for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            env.remove(desktop);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, args);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << program.toStdString() << " did not finish";
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }
};

TEST_F(AssociationTest, AfterAStartTheDesktopOpensFduFilesWithTheProgram)
{
    // The program lives in a folder with a blank; a stand-in notes the arguments it is started with.
    const std::string program = appDir + "my programs/tivano";
    const std::string launched = temp.File("launched.txt");
    WriteText(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + launched + "'\n");
    fs::permissions(program, fs::perms::owner_all);
    const std::string document = temp.File("my channels.fdu");
    WriteText(document, std::string(2048, '\0'));

    MainWindowOptions options = Options();
    options.executablePath = program;
    {
        Program p(options);
        p.Close();
    }
    // What a start wrote and brought up to date.
    EXPECT_TRUE(fs::exists(DataHome() + "/mime/mime.cache"));
    EXPECT_TRUE(fs::exists(DataHome() + "/applications/mimeinfo.cache"));
    EXPECT_TRUE(fs::exists(DataHome() + "/" + kDesktopIconFile));

    const QString doc = QString::fromStdString(document);
    EXPECT_EQ(Run("xdg-mime", {"query", "filetype", doc}), QString::fromLatin1(kFduMimeType));
    EXPECT_EQ(Run("xdg-mime", {"query", "default", QString::fromLatin1(kFduMimeType)}), QString::fromLatin1(kDesktopEntryName));
    EXPECT_TRUE(Run("gio", {"mime", QString::fromLatin1(kFduMimeType)}).contains(QString::fromLatin1(kDesktopEntryName)));

    Run("gio", {"open", doc});
    QElapsedTimer waited;
    waited.start();
    while (!fs::exists(launched) && waited.elapsed() < 20000) QTest::qWait(20);
    ASSERT_TRUE(fs::exists(launched)) << "opening the document did not start the program";
    QTest::qWait(50);  // the stand-in may still be writing
    EXPECT_EQ(ReadText(launched), document + "\n");
}

}  // namespace
