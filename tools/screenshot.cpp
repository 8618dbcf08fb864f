// screenshot DOC OUTDIR: pictures of the main window with DOC open, one PNG per main tab, at the
// window's designed size and at 1400 x 900: OUTDIR/designed-1-tv.png ... OUTDIR/1400x900-5-cardshare.png.
// The window runs as the program runs it (Fusion style, the language file shipped beside this
// program when there is one), with its settings, registry and desktop files in a folder of its own,
// so the user's settings are neither read nor written. Every grid shows its first rows. Without a
// display it draws offscreen.
// Messages the window shows go to stderr; the exit code is 1 when the document did not open
// or a picture could not be written.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QThread>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/messages.h"
#include "platform/qt/qt_messages.h"

namespace {

void Settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

const char* const kTabNames[] = {"tv", "radio", "favourites", "timers", "cardshare"};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::cerr << "usage: screenshot DOC OUTDIR\n";
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::string doc = std::filesystem::absolute(argv[1]).string();
    const QString out = QString::fromLocal8Bit(argv[2]);
    if (!std::filesystem::is_regular_file(doc)) {
        std::cerr << "screenshot: no such file " << doc << "\n";
        return 1;
    }
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    Application app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("Tivano"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    StderrMessages messages("screenshot: ");
    ScopedMessageHandler guard(messages);
    if (!QDir().mkpath(out)) {
        std::cerr << "screenshot: cannot make " << out.toStdString() << "\n";
        return 1;
    }

    // A program folder of its own, with the shipped language file when it is beside this program.
    QTemporaryDir folder;
    const std::string base = folder.path().toStdString() + "/";
    std::filesystem::create_directories(base + "app/Language");
    const std::filesystem::path shipped =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "../src/app/Language/English.lng";
    std::error_code ignored;
    if (std::filesystem::is_regular_file(shipped))
        std::filesystem::copy_file(shipped, base + "app/Language/English.lng", ignored);
    const MainWindowOptions options = MainWindowOptions::InFolder(folder.path().toStdString(), {doc});

    int failures = 0;
    {
        TfrmMain window(options);
        TDM_Q4n module(window);
        DM_Q4n = &module;
        window.ConnectDataModule(module);
        window.show();  // opens the document named on its command line
        Settle();
        if (!window.PageControl1->isEnabled()) {
            std::cerr << "screenshot: the document did not open\n";
            return 1;
        }
        // The first rows in view: every grid's table at its first row, as after a fresh look.
        for (MemTable* t : {&module.SatelliteTable, &module.LnbTable, &module.TrTable, &module.ServiceTable,
                            &module.GroupFavTable, &module.FavTable, &module.AlarmTable, &module.CardShareTable})
            if (t->Active() && !t->IsEmpty()) t->First();
        Settle();
        const QSize designed = window.size();
        const std::pair<QString, QSize> sizes[] = {{QStringLiteral("designed"), designed},
                                                   {QStringLiteral("1400x900"), QSize(1400, 900)}};
        for (const auto& [name, size] : sizes) {
            window.resize(size);
            Settle();
            for (int tab = 0; tab < window.PageControl1->count(); ++tab) {
                window.PageControl1->setCurrentIndex(tab);
                Settle();
                const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(out, name).arg(tab + 1).arg(QString::fromLatin1(kTabNames[tab]));
                if (!window.grab().save(file)) {
                    std::cerr << "screenshot: cannot write " << file.toStdString() << "\n";
                    ++failures;
                }
            }
        }
        window.PageControl1->setCurrentIndex(0);
        DM_Q4n = nullptr;
    }
    return failures > 0 || messages.count > 0 ? 1 : 0;
}
