// The entry point: the application, then the main window, then the data module, then the show
// and the message loop. An exception that escapes start-up is shown and the program ends.

#include <QStyleFactory>
#include <memory>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/messages.h"
#include "platform/qt/qt_messages.h"

int main(int argc, char* argv[])
{
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tivano"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    MessageBoxHandler messages;
    SetMessageHandler(&messages);
    try {
        MainWindowOptions options;
        // Qt took its own options already; what remains is the program's command line.
        const QStringList args = QApplication::arguments();
        for (qsizetype i = 1; i < args.size(); ++i) options.arguments.push_back(args[i].toStdString());
        TfrmMain window(options);
        std::unique_ptr<TDM_Q4n> dm;
        RunGuarded([&] {
            dm = std::make_unique<TDM_Q4n>(window);
            DM_Q4n = dm.get();
        });
        // Without its data module the window has nothing to show or edit; the error was shown.
        if (!dm) return 0;
        window.ConnectDataModule(*dm);
        window.show();
        QApplication::exec();
        DM_Q4n = nullptr;
        return 0;
    } catch (...) {
        ShowCurrentException();
    }
    return 0;
}
