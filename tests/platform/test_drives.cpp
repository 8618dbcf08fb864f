/*
 * Checks which mounted volumes are offered as removable drives, how the text of a mount table is
 * parsed and how the dated file name is built. The fixture lays out a small sysfs tree in a
 * temporary folder and pairs it with a hand-written mount list in a DriveSource, so the results do
 * not depend on the machine's own disks. RemovableDriveRoots takes such a source directly or uses
 * the process-wide one, which ScopedDriveSource replaces while it lives.
 */
#include "platform/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/value.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A fake sysfs: block/<disk>/removable, partitions as folders inside their disk's folder.
class DrivesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Disk("sda", "0", {"sda1", "sda2"});
        Disk("sdb", "1", {"sdb1", "sdb2"});
        Disk("sdc", "1", {});  // a stick formatted without a partition table
        Disk("fd0", "1", {});
        Disk("sr0", "1", {});
        // Needs the device folder that Disk has just made. The removable flag of sr0 is the same
        // as a stick's, so the flag cannot tell them apart.
        std::ofstream(sys_ / "block" / "sr0" / "device" / "type") << "5\n";
        Disk("loop0", "0", {});
    }

    // Partition folders stay empty: the removable flag exists for the disk alone, so a volume on
    // sdb1 has to be judged by the flag of sdb.
    void Disk(const std::string& name, const std::string& removable, const std::vector<std::string>& partitions)
    {
        fs::create_directories(sys_ / "block" / name / "device");
        std::ofstream(sys_ / "block" / name / "removable") << removable << "\n";
        for (const std::string& p : partitions) fs::create_directories(sys_ / "block" / name / p);
    }

    DriveSource Source(std::vector<MountRecord> mounts) const
    {
        // The lambda holds its own copy of the list, so the source stays usable after this call
        // returns.
        return {[mounts] { return mounts; }, sys_.string()};
    }

    testsupport::TempDir temp_{"drives"};
    const fs::path sys_ = temp_.Path();
};

TEST_F(DrivesTest, RemovableVolumesInMountOrderWithATrailingSlash)
{
    const std::vector<MountRecord> mounts = {
        {"/", "/dev/sda1"},                         // fixed disk
        {"/proc", "proc"},                          // pseudo file system
        {"/media/user/STICK", "/dev/sdb1"},         // partition of a removable disk
        {"/home", "/dev/sda2"},                     // fixed
        {"/mnt/floppy", "/dev/fd0"},                // floppy: never offered
        {"/media/user/WHOLE", "/dev/sdc"},          // removable disk without partitions
        {"/media/user/DVD", "/dev/sr0"},            // optical drive
        {"/media/user/tmp", "tmpfs"},
        {"/media/user/My Stick & Co/", "/dev/sdb2"},  // trailing slash kept once
        {"/media/user/gone", "/dev/sdz1"},          // no such disk in sysfs
        {"/snap/core", "/dev/loop0"},
    };
    // Three of the eleven mounts remain. fd0 and sr0 are flagged removable and still left out,
    // while sda and loop0 fail on their flag of 0.
    EXPECT_EQ(RemovableDriveRoots(Source(mounts)),
              (std::vector<std::string>{"/media/user/STICK/", "/media/user/WHOLE/", "/media/user/My Stick & Co/"}));
}

TEST_F(DrivesTest, NoRemovableDriveGivesAnEmptyList)
{
    EXPECT_TRUE(RemovableDriveRoots(Source({{"/", "/dev/sda1"}, {"/home", "/dev/sda2"}})).empty());
    EXPECT_TRUE(RemovableDriveRoots(Source({})).empty());
    // A source without a mount function counts as having no mounts.
    EXPECT_TRUE(RemovableDriveRoots(DriveSource{nullptr, sys_.string()}).empty());
}

// In the first list /mnt/a comes up twice. The later record, sdb2, decides that it is offered, but
// it keeps its first position, ahead of /mnt/b.
TEST_F(DrivesTest, AMountPointMountedOverCountsOnceWithTheVolumeOnTop)
{
    // A stick mounted over a fixed-disk folder is offered; a fixed disk mounted over a stick is not.
    EXPECT_EQ(RemovableDriveRoots(Source({{"/mnt/a", "/dev/sda2"}, {"/mnt/b", "/dev/sdb1"}, {"/mnt/a", "/dev/sdb2"}})),
              (std::vector<std::string>{"/mnt/a/", "/mnt/b/"}));
    EXPECT_EQ(RemovableDriveRoots(Source({{"/mnt/a", "/dev/sdb1"}, {"/mnt/a", "/dev/sda2"}})), std::vector<std::string>{});
}

TEST_F(DrivesTest, InjectedSourceIsWhatTheProcessWideListUses)
{
    {
        ScopedDriveSource fake(Source({{"/media/usb", "/dev/sdb1"}}));
        EXPECT_EQ(RemovableDriveRoots(), (std::vector<std::string>{"/media/usb/"}));
    }
    // Checked after the inner scope has ended, so it shows the default source is back.
    EXPECT_EQ(CurrentDriveSource().sysfsRoot, "/sys");
}

TEST(MountTable, ParsesTheProcMountsFormWithItsEscapes)
{
    // Escapes are a backslash and three octal digits: 040 is a blank, 011 a tab, 134 a backslash,
    // 012 a newline. Eight lines give six records, since the empty line and the one with a single
    // field are dropped. The 9 in the last line is no octal digit, so that text stays as it is,
    // and the missing final newline does no harm.
    const std::string text =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "/dev/sdb1 /media/user/My\\040Stick vfat rw 0 0\n"
        "/dev/sdc1 /media/user/tab\\011back\\134slash\\012line vfat rw 0 0\n"
        "\n"
        "onlyonefield\n"
        "/dev/sdd1\t/media/user/tabbed\tvfat rw 0 0\n"
        "/dev/sde1 /media/user/bad\\9escape vfat rw 0 0";
    const std::vector<MountRecord> m = ParseMountTable(text);
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].device, "/dev/sda1");
    EXPECT_EQ(m[0].mountPoint, "/");
    EXPECT_EQ(m[1].device, "proc");
    EXPECT_EQ(m[2].mountPoint, "/media/user/My Stick");
    EXPECT_EQ(m[3].mountPoint, "/media/user/tab\tback\\slash\nline");
    EXPECT_EQ(m[4].mountPoint, "/media/user/tabbed");
    EXPECT_EQ(m[5].mountPoint, "/media/user/bad\\9escape");
}

TEST(MountTable, AMissingFileReadsAsNoMounts)
{
    EXPECT_TRUE(ReadMountTable("/nonexistent/tivano/mounts").empty());
}

TEST(DriveFileNameTest, DayMonthAndTwoDigitYear)
{
    // Day, month and year take two digits each: 5 March 2009 gives 05, 03, 09. The century is
    // dropped, so 2100 ends in 00.
    EXPECT_EQ(DriveFileName(2009, 3, 5), "FDU_050309.fdu");
    EXPECT_EQ(DriveFileName(1999, 12, 31), "FDU_311299.fdu");
    EXPECT_EQ(DriveFileName(2100, 1, 1), "FDU_010100.fdu");
    EXPECT_EQ(DriveFileName(EncodeDate(2009, 3, 5)), "FDU_050309.fdu");
    EXPECT_EQ(DriveFileName(EncodeDate(2024, 2, 29) + 0.75), "FDU_290224.fdu");  // the time of day is ignored
}

}  // namespace
