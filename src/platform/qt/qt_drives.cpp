/*
 * Turns Qt's list of mounted volumes into mount records, read afresh at each call of the drive
 * source's lambda.
 */
#include "qt_drives.h"

#include <QStorageInfo>

std::vector<MountRecord> StorageInfoMounts()
{
    std::vector<MountRecord> out;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        out.push_back({volume.rootPath().toStdString(), volume.device().toStdString()});
    return out;
}

DriveSource QtDriveSource() { return {[] { return StorageInfoMounts(); }, "/sys"}; }
