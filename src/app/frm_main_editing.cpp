// Handlers of the editing, ordering and favourites commands. They are bound in the design; the
// commands themselves are not built yet, so each does nothing for now.

#include "app/frm_main.h"

void TfrmMain::DBGridEh6MouseUp(DBGrid*) {}
void TfrmMain::DBGridEh9MouseDown(DBGrid*) {}
void TfrmMain::DBGridEh9MouseUp(DBGrid*) {}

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

void TfrmMain::TBXSubmenuItem2Popup(SubmenuItem*, bool) {}
void TfrmMain::GrFavItemClick(MenuItem*) {}
void TfrmMain::TBXItem6Click(MenuItem*) {}
void TfrmMain::UPItemClick(MenuItem*) {}
void TfrmMain::DownItemClick(MenuItem*) {}
