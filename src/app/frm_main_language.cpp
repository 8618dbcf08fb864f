// Languages: the View menu's list of language files, the choice of one, and applying it to the
// window's captions and the timers grid's titles.

#include <dirent.h>

#include <QDir>

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/files.h"
#include "platform/value.h"

void TfrmMain::LanguageSubmenuItemPopup(SubmenuItem*, bool)
{
    LanguageSubmenuItem->Clear();
    const std::string folder = AppDir_ + "Language/";
    // Entries in the order the system lists them, folders included.
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const std::string current = CurlngText();
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t dot = name.rfind('.');
        if (dot == std::string::npos || LowerCase(name.substr(dot)) != ".lng") continue;
        MenuItem* item = LanguageSubmenuItem->AddItem(QString::fromStdString(name), 0,
                                                      [this](MenuItem* sender) { LanguageItemsClick(sender); });
        item->SetAutoCheck(true);
        if (name == current) {  // exactly the current name, case and all
            item->SetChecked(true);
            item->SetDefault(true);
        }
    }
    closedir(dir);
}

void TfrmMain::LanguageItemsClick(MenuItem* sender)
{
    Curlng->SetText(sender->Caption());
    ApplyLanguage();
}

void TfrmMain::ApplyLanguage()
{
    const std::string file = LanguageFilePath(AppDir_, CurlngText());
    FormStorage2.SetIniFileName(file);
    FormStorage2.Restore();
    if (DM_Q4n) {
        DM_Q4n->FormStorage1.SetIniFileName(file);
        DM_Q4n->FormStorage1.Restore();
    }
}
