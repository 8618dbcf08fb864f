/*
 * Finds the removable drives among the mounted volumes and builds the name of the file written to
 * them. RemovableDriveRoots takes mount records and a sysfs folder from a drive source, by default
 * the one installed for the whole process, and settles which device is on top at each mount point.
 * IsRemovableDevice then follows that device to its disk's sysfs folder and reads the flags there.
 * A removable flag that cannot be read counts as not removable.
 */
#include "drives.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "value.h"

namespace fs = std::filesystem;

namespace {

// Built on first use, so it is ready even for a caller that runs during static initialisation.
DriveSource& Installed()
{
    static DriveSource source = DefaultDriveSource();
    return source;
}

std::string DecodeMountField(std::string_view field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash; a shorter or non-octal one is kept
        // as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string_view::npos) {
                // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Gives an empty string when the file cannot be opened, so comparing the result with a flag value
// simply fails.
std::string ReadFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool IsFloppy(std::string_view name)
{
    return name.size() > 2 && name.starts_with("fd") && name.substr(2).find_first_not_of("0123456789") == std::string_view::npos;
}

// The disk a device name belongs to: itself when sysfs lists it as a disk, else the disk whose folder
// holds the partition's (block/sdb/sdb1). Empty when sysfs knows no such device.
fs::path DiskFolder(const std::string& name, const fs::path& block)
{
    std::error_code ec;
    if (fs::exists(block / name / "removable", ec)) return block / name;
    // A probe that finds nothing may leave ec set, but increment(ec) overwrites it before the loop
    // tests it, so only a failed directory step ends the search.
    for (fs::directory_iterator it(block, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_directory(it->path() / name, ec) && fs::exists(it->path() / "removable", ec)) return it->path();
    return {};
}

// Optical drives report removable too, but are no drive a file can be written to as to a stick
// (SCSI peripheral type 5 is a CD/DVD drive).
bool IsOptical(const fs::path& disk)
{
    const std::string name = disk.filename().string();
    return (name.size() > 2 && name.starts_with("sr") && name.substr(2).find_first_not_of("0123456789") == std::string::npos) ||
           ReadFirstLine(disk / "device" / "type") == "5";
}

}  // namespace

DriveSource DefaultDriveSource()
{
    return {[] { return ReadMountTable("/proc/self/mounts"); }, "/sys"};
}

const DriveSource& CurrentDriveSource() { return Installed(); }

void SetDriveSource(DriveSource source) { Installed() = std::move(source); }

std::vector<MountRecord> ParseMountTable(std::string_view text)
{
    std::vector<MountRecord> out;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);

        std::vector<std::string_view> fields;
        while (fields.size() < 2) {
            const size_t start = line.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            const size_t end = line.find_first_of(" \t");
            fields.push_back(line.substr(0, end));
            line.remove_prefix(end == std::string_view::npos ? line.size() : end);
        }
        // The line names the device first, the record the mount point. Decoding waits until the
        // fields are split, or an escaped blank in a mount point would cut it in two.
        if (fields.size() == 2) out.push_back({DecodeMountField(fields[1]), DecodeMountField(fields[0])});
    }
    return out;
}

std::vector<MountRecord> ReadMountTable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // Read to the end of the stream, because files under /proc report a size of zero.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMountTable(text);
}

bool IsRemovableDevice(const std::string& device, const std::string& sysfsRoot)
{
    if (!device.starts_with("/dev/")) return false;
    std::error_code ec;
    fs::path path(device);
    if (fs::is_symlink(path, ec)) {
        const fs::path target = fs::canonical(path, ec);
        // If the link cannot be resolved, the name as given is looked up instead.
        if (!ec) path = target;
    }
    const std::string name = path.filename().string();
    if (name.empty() || IsFloppy(name)) return false;
    const fs::path disk = DiskFolder(name, fs::path(sysfsRoot) / "block");
    return !disk.empty() && ReadFirstLine(disk / "removable") == "1" && !IsOptical(disk);
}

std::vector<std::string> RemovableDriveRoots(const DriveSource& source)
{
    if (!source.mounts) return {};
    const std::vector<MountRecord> mounts = source.mounts();
    std::vector<std::string> roots;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const std::string& point = mounts[i].mountPoint;
        if (point.empty()) continue;
        // A mount point listed again (a later mount over it) counts once, with the device now on top.
        bool seenBefore = false;
        for (size_t j = 0; j < i && !seenBefore; ++j) seenBefore = mounts[j].mountPoint == point;
        if (seenBefore) continue;
        const MountRecord* top = &mounts[i];
        // The last record for the point wins, but the root keeps the place of the first: with sdb1
        // on /a, sdc1 on /b, then sdd1 on /a, /a comes first and is judged by sdd1.
        for (size_t j = i + 1; j < mounts.size(); ++j)
            if (mounts[j].mountPoint == point) top = &mounts[j];
        if (IsRemovableDevice(top->device, source.sysfsRoot)) roots.push_back(point.ends_with('/') ? point : point + "/");
    }
    return roots;
}

std::vector<std::string> RemovableDriveRoots() { return RemovableDriveRoots(CurrentDriveSource()); }

std::string DriveFileName(int year, int month, int day)
{
    char buf[32];
    // The remainder of a negative year is negative, so 100 is added: -1 becomes 99.
    std::snprintf(buf, sizeof buf, "FDU_%02d%02d%02d.fdu", day % 100, month % 100, ((year % 100) + 100) % 100);
    return buf;
}

std::string DriveFileName(double date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return DriveFileName(y, m, d);
}
