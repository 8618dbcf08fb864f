#pragma once
// The removable-drive list's mount table as Qt sees it (QStorageInfo), for the drive source.

#include <vector>

#include "platform/drives.h"

// The mounted volumes in mount order, each with its root path and device.
std::vector<MountRecord> StorageInfoMounts();
// A drive source on QStorageInfo, reading sysfs under /sys.
DriveSource QtDriveSource();
