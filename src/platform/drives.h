#pragma once
// The removable drives a document can be written to: the mounted volumes whose block device, or the
// disk it is a partition of, reports removable in sysfs, in mount order. Floppy devices and optical
// drives are left out.
// A drive's root is its mount point with a trailing "/"; the file written there is
// root + "FDU_" + ddMMyy + ".fdu".
//
// The mount table comes from a replaceable source (the process's mount table by default; the Qt
// side can use QStorageInfo; tests use a fake table and a fake sysfs folder).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct MountRecord {
    std::string mountPoint;
    std::string device;  // e.g. "/dev/sdb1"; pseudo file systems name no device under /dev
};

struct DriveSource {
    // The mounted volumes in mount order.
    std::function<std::vector<MountRecord>()> mounts;
    // The sysfs folder whose block/<disk>/removable flags are read.
    std::string sysfsRoot = "/sys";
};

// Reads /proc/self/mounts, sysfs under /sys.
DriveSource DefaultDriveSource();
// The source RemovableDriveRoots() uses; replace it for the whole process.
const DriveSource& CurrentDriveSource();
void SetDriveSource(DriveSource source);

// Puts a source in place for the lifetime of the guard (tests), then the previous one back.
class ScopedDriveSource {
public:
    explicit ScopedDriveSource(DriveSource source) : previous_(CurrentDriveSource()) { SetDriveSource(std::move(source)); }
    ~ScopedDriveSource() { SetDriveSource(std::move(previous_)); }
    ScopedDriveSource(const ScopedDriveSource&) = delete;
    ScopedDriveSource& operator=(const ScopedDriveSource&) = delete;

private:
    DriveSource previous_;
};

// Lines of the /proc/mounts form: device, mount point, then fields not read; the octal escapes of
// blanks, tabs, line ends and backslashes (\040, \011, \012, \134) are decoded. Malformed lines are
// skipped.
std::vector<MountRecord> ParseMountTable(std::string_view text);
// The table of file path (empty when it cannot be read).
std::vector<MountRecord> ReadMountTable(const std::string& path);

// Whether device is a block device that, or whose parent disk, sysfs reports removable; floppy
// devices ("fd0" ...) and optical drives never are. A device path that is a link
// (/dev/disk/by-label/...) is followed.
bool IsRemovableDevice(const std::string& device, const std::string& sysfsRoot);

// The roots of the removable drives, in mount order, each mount point once.
std::vector<std::string> RemovableDriveRoots(const DriveSource& source);
std::vector<std::string> RemovableDriveRoots();

// "FDU_" + ddMMyy + ".fdu" ("FDU_050309.fdu" on 5 March 2009).
std::string DriveFileName(int year, int month, int day);
// The same for a date counted as the table engine counts dates (days since 1899-12-30).
std::string DriveFileName(double date);
