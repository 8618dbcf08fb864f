// Handlers of the editing, ordering and favourites commands. They are bound in the design; the
// commands themselves are not built yet, so each does nothing for now.

#include "app/frm_main.h"

void TfrmMain::TBXItem16Click(MenuItem*) {}
void TfrmMain::TBXItem7Click(MenuItem*) {}
void TfrmMain::TBXItem12Click(MenuItem*) {}
void TfrmMain::TBXItem17Click(MenuItem*) {}
void TfrmMain::TBXItem4Click(MenuItem*) {}
void TfrmMain::TBXItem5Click(MenuItem*) {}
void TfrmMain::TBXItem19Click(MenuItem*) {}
void TfrmMain::TBXItem2Click(MenuItem*) {}
void TfrmMain::TBXItem18Click(MenuItem*) {}
void TfrmMain::TBXItem24Click(MenuItem*) {}
void TfrmMain::TBXItem25Click(MenuItem*) {}
void TfrmMain::tmpProvIdItemClick(MenuItem*) {}
void TfrmMain::TBXItem20Click(MenuItem*) {}
void TfrmMain::TBXItem21Click(MenuItem*) {}
void TfrmMain::DBCheckBoxEh_1Click(QCheckBox*) {}
