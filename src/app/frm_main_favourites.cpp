// Favourites and groups: the channel menu's add-to-group submenu, adding and deleting favourites,
// moving a favourite one place or by dragging it (its channel moves along, so the order survives a
// save and a load: the file keeps favourites only as membership bits, in channel order), and
// moving a group, after which every membership bit and every group number is rebuilt.

#include "app/frm_main.h"
#include "data/data_module.h"
#include "platform/qt/text_codec_qt.h"

namespace {

// The window changes membership masks in their low 16 bits only: one bit per group.
constexpr uint32_t kGroupBits = 0xFFFFu;

uint32_t Mask(const Field& favIdx) { return static_cast<uint32_t>(favIdx.AsInteger()); }

// The membership bit of the group numbered n; bit numbers count modulo 32, as the bit test does.
uint32_t BitOfGroupNumber(int n) { return 1u << (static_cast<unsigned>(n - 1) % 32); }

// Makes the current favourite's channel the current channel; false when no shown channel has it.
bool LocateChannel(TDM_Q4n& dm)
{
    return dm.ServiceTable.Locate(*dm.ServiceTableCode, dm.FavTableService_Code->AsValue());
}

// The favourites grid of the shown page of the favourites tab.
DBGrid& ShownFavouritesGrid(TfrmMain& w) { return w.glPageControl2->currentIndex() == 0 ? *w.DBGridEh9 : *w.DBGridEh7; }

// Numbers the shown favourites (one group, one kind) 1..n in their order; the grid keeps its
// current row and its scroll position.
void RenumberShownFavourites(TDM_Q4n& dm, DBGrid& grid)
{
    MemTable& favs = dm.FavTable;
    const ControlsSuspended suspended(favs);
    grid.SaveBookmark();
    int n = 0;
    for (favs.First(); !favs.Eof(); favs.Next()) {
        favs.Edit();
        dm.FavTableN->SetAsInteger(++n);
        favs.Post();
    }
    grid.RestoreBookmark();
}

// Moves the favourite numbered `from` in FavTable to `to` and its channel, numbered `channelFrom`,
// to `channelTo` in ServiceTable (MoveRecord's "before the row numbered to"). While the channels
// are shown in a title-click sort nothing moves: the channel could not follow, and a favourite
// moved alone would be put back in channel order by the next save and load. A channel that could
// not be found (channelFrom or channelTo 0) stays where it is.
void MoveFavouriteAndChannel(TDM_Q4n& dm, int from, int to, int channelFrom, int channelTo)
{
    MemTable& services = dm.ServiceTable;
    if (services.Sorted()) return;
    // The grids read each table once, after its refresh.
    const ControlsSuspended channels(services);
    const ControlsSuspended favourites(dm.FavTable);
    if (channelFrom > 0 && channelTo > 0) services.MoveRecord(channelFrom, channelTo);
    services.Refresh();
    dm.FavTable.MoveRecord(from, to);
    dm.FavTable.Refresh();
}

// Up (-1) or down (+1) one place among the shown favourites, the channel along with it. At the
// first (up) or last (down) favourite the neighbour is the favourite itself and nothing moves.
void MoveFavouriteOnePlace(TfrmMain& w, TDM_Q4n& dm, int direction)
{
    MemTable& favs = dm.FavTable;
    if (favs.IsEmpty()) return;
    const int f = favs.RecNo();
    const int s = LocateChannel(dm) ? dm.ServiceTable.RecNo() : 0;
    if (direction < 0) favs.Prior();
    else favs.Next();
    const int t = LocateChannel(dm) ? dm.ServiceTable.RecNo() : 0;
    const int g = favs.RecNo();
    if (direction < 0) MoveFavouriteAndChannel(dm, f, g, s, t);
    else MoveFavouriteAndChannel(dm, f, g + 1, s, t > 0 ? t + 1 : 0);
    RenumberShownFavourites(dm, ShownFavouritesGrid(w));
}

// Every channel's mask rebuilt from the favourites, and the groups numbered 1..n in row order:
// bit k for the group in row k + 1.
void RebuildMemberships(TDM_Q4n& dm)
{
    MemTable& services = dm.ServiceTable;
    MemTable& groups = dm.GroupFavTable;
    MemTable& favs = dm.FavTable;
    // Every mask that is not 0 is cleared, the negative ones too (a loaded mask with bit 31 set):
    // each channel keeps exactly the bits of its favourites' groups.
    services.SetFilter("");
    for (RowHandle row : services.Snapshot()) {
        {
            const MemTable::RowReader reader(services, row);
            if (dm.ServiceTableFavIdx->AsInteger() == 0) continue;
        }
        services.GotoRow(row);
        services.Edit();
        dm.ServiceTableFavIdx->SetAsInteger(0);
        services.Post();
    }
    int k = 0;
    for (groups.First(); !groups.Eof(); groups.Next(), ++k) {
        const uint32_t bit = k < 16 ? 1u << k : 0u;
        favs.SetFilter("GroupFav_Code = " + dm.GroupFavTableCode->AsString());
        for (favs.First(); !favs.Eof(); favs.Next()) {
            if (!LocateChannel(dm)) continue;  // a favourite without its channel gives no bit
            services.Edit();
            dm.ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>((Mask(*dm.ServiceTableFavIdx) | bit) & kGroupBits));
            services.Post();
        }
        groups.Edit();
        dm.GroupFavTableN->SetAsInteger(k + 1);
        groups.Post();
    }
}

}  // namespace

void TfrmMain::TBXSubmenuItem2Popup(SubmenuItem*, bool)
{
    TDM_Q4n& dm = *DM_Q4n;
    TBXSubmenuItem2->Clear();
    const uint32_t mask = Mask(*dm.ServiceTableFavIdx);
    MemTable& groups = dm.GroupFavTable;
    // The walk leaves the last group current.
    for (groups.First(); !groups.Eof(); groups.Next()) {
        MenuItem* item = TBXSubmenuItem2->AddItem(Cp1251ToDisplayText(dm.GroupFavTableName->AsString()),
                                                  dm.GroupFavTableCode->AsInteger(),
                                                  [this](MenuItem* sender) { GrFavItemClick(sender); });
        item->setEnabled(!FduFile.IsInFavGroup(dm.GroupFavTableN->AsInteger() - 1, mask));
        item->SetAutoCheck(true);
    }
}

void TfrmMain::GrFavItemClick(MenuItem* sender)
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& services = dm.ServiceTable;
    if (services.IsEmpty()) return;
    if (!dm.GroupFavTable.Locate(*dm.GroupFavTableCode, Value(int32_t{sender->HelpContext()}))) return;
    const uint32_t old = Mask(*dm.ServiceTableFavIdx);
    const uint32_t now = (old | BitOfGroupNumber(dm.GroupFavTableN->AsInteger())) & kGroupBits;
    if (now == old) return;  // already a member
    int& counter = FduFile.FavCounters.at(static_cast<size_t>(dm.GroupFavTableCode->AsInteger()));
    // The new favourite takes its group and channel from the current rows (the insert rule).
    dm.FavTable.Append();
    dm.FavTableN->SetAsInteger(++counter);
    dm.FavTable.Post();
    services.Edit();
    dm.ServiceTableFavIdx->SetAsInteger(static_cast<int32_t>(now));
    services.Post();
}

void TfrmMain::TBXItem6Click(MenuItem*)
{
    TDM_Q4n& dm = *DM_Q4n;
    MemTable& favs = dm.FavTable;
    // A favourite being entered is only dropped, and with none shown the delete fails with the
    // engine's error: neither changes a counter.
    if (favs.State() == TableState::Insert || favs.IsEmpty()) {
        favs.Delete();
        return;
    }
    int& counter = FduFile.FavCounters.at(static_cast<size_t>(dm.FavTableGroupFav_Code->AsInteger()));
    favs.Delete();  // the delete rule clears the group's bit of the channel
    --counter;
}

void TfrmMain::UPItemClick(MenuItem*) { MoveFavouriteOnePlace(*this, *DM_Q4n, -1); }

void TfrmMain::DownItemClick(MenuItem*) { MoveFavouriteOnePlace(*this, *DM_Q4n, +1); }

void TfrmMain::DBGridEh9MouseDown(DBGrid*)
{
    TDM_Q4n& dm = *DM_Q4n;
    FavDragFromRecNo = dm.FavTable.RecNo();
    SvcDragFromRecNo = LocateChannel(dm) ? dm.ServiceTable.RecNo() : 0;
}

void TfrmMain::DBGridEh9MouseUp(DBGrid* sender)
{
    TDM_Q4n& dm = *DM_Q4n;
    if (dm.FavTable.IsEmpty()) return;
    const int t = LocateChannel(dm) ? dm.ServiceTable.RecNo() : 0;
    const int c = dm.FavTable.RecNo();
    if (c == FavDragFromRecNo) return;
    // Dragged up, the favourite and its channel go before the target and its channel; dragged
    // down, after them, whatever the two channels' places were.
    if (c < FavDragFromRecNo) MoveFavouriteAndChannel(dm, FavDragFromRecNo, c, SvcDragFromRecNo, t);
    else MoveFavouriteAndChannel(dm, FavDragFromRecNo, c + 1, SvcDragFromRecNo, t > 0 ? t + 1 : 0);
    RenumberShownFavourites(dm, *sender);
}

void TfrmMain::DBGridEh6MouseUp(DBGrid*)
{
    TDM_Q4n& dm = *DM_Q4n;
    MoveRowTo(dm.GroupFavTable, DragFromRecNo);
    // Whether or not a group moved: the bits and numbers follow the groups' row order.
    const DisplayBatch batch(*this);
    MemTable::Bookmark current = dm.GroupFavTable.GetBookmark();
    const ControlsBracket bracket(dm);
    RebuildMemberships(dm);
    if (dm.GroupFavTable.BookmarkValid(current)) dm.GroupFavTable.GotoBookmark(current);
    dm.GroupFavTable.FreeBookmark(current);
    ApplyFavouritesFilter();
}
