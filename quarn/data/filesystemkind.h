#pragma once

// What kind of file system holds a database file, told by statfs(2) on its folder: the kernel
// answers that on every Linux machine, a chroot or a container too, where the mount table may
// lack the entry for the root or name a device the container cannot see.

#include <QString>

#include <cstdint>

namespace quarn::data {

enum class FileSystemKind {
    // A disk (or memory) file system of this kernel: only processes of this kernel can have a
    // file open on it at the same time.
    Local,
    // Other machines may have the same file open: NFS, SMB/CIFS, FUSE (sshfs, virtiofs, ...),
    // 9p, AFS, Ceph, cluster file systems.
    Shared,
    // statfs failed, or its answer is none we know: treated as Shared wherever that is safer.
    Unknown,
};

struct FileSystem
{
    FileSystemKind kind = FileSystemKind::Unknown;
    std::uint32_t magic = 0; // statfs's f_type
    // Names this file system for as long as it exists ("fs:" the type and f_fsid in hex) when it
    // is Local and the kernel gives it an fsid; empty otherwise.
    QString id;
};

// The file system of the folder `path` is in (of `path` itself when it is a folder).
FileSystem fileSystemOf(const QString &path);

// The kind statfs's f_type `magic` stands for.
FileSystemKind kindOfMagic(std::uint32_t magic);

} // namespace quarn::data
