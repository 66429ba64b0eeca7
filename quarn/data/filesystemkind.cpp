// Tells local from shared file systems by statfs's magic number. Local is a list of known disk
// and memory file systems, never "whatever is not known to be shared": a file system missing
// from both lists is Unknown, and callers treat it as shared.

#include "filesystemkind.h"

#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

#include <array>
#include <cstring>

namespace quarn::data {

namespace {
constexpr std::array<std::uint32_t, 19> LocalMagics{
    0xEF53u,     // ext2, ext3, ext4
    0x58465342u, // xfs
    0x9123683Eu, // btrfs
    0xF2F52010u, // f2fs
    0x2FC12FC1u, // zfs
    0xCA451A4Eu, // bcachefs
    0x3153464Au, // jfs
    0x52654973u, // reiserfs
    0x00003434u, // nilfs2
    0x01021994u, // tmpfs
    0x858458F6u, // ramfs
    0x794C7630u, // overlayfs (a container's root): its upper layer is always local
    0x00004D44u, // vfat
    0x2011BAB0u, // exfat
    0x7366746Eu, // ntfs3
    0x0000482Bu, // hfsplus
    0x73717368u, // squashfs
    0xE0F5E1E2u, // erofs
    0x00009660u, // iso9660
};
constexpr std::array<std::uint32_t, 17> SharedMagics{
    0x00006969u, // nfs
    0x0000517Bu, // smbfs
    0xFF534D42u, // cifs
    0xFE534D42u, // smb2
    0x65735546u, // fuse (sshfs, virtiofs, glusterfs, ntfs-3g, ...)
    0x01021997u, // 9p (WSL's drives, VM shares)
    0x5346414Fu, // afs
    0x6B414653u, // kafs
    0x00C36400u, // ceph
    0x73757245u, // coda
    0x0000564Cu, // ncp
    0x7461636Fu, // ocfs2
    0x01161970u, // gfs2
    0x0BD00BD0u, // lustre
    0x47504653u, // gpfs
    0x20030528u, // orangefs
    0x013111A8u, // ibrix
};

bool contains(const auto &list, std::uint32_t magic)
{
    for (const std::uint32_t m : list)
        if (m == magic)
            return true;
    return false;
}
} // namespace

FileSystemKind kindOfMagic(std::uint32_t magic)
{
    if (contains(LocalMagics, magic))
        return FileSystemKind::Local;
    if (contains(SharedMagics, magic))
        return FileSystemKind::Shared;
    return FileSystemKind::Unknown;
}

FileSystem fileSystemOf(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    struct statfs answer {};
    FileSystem fs;
    if (::statfs(QFile::encodeName(folder).constData(), &answer) != 0)
        return fs;
    fs.magic = std::uint32_t(answer.f_type);
    fs.kind = kindOfMagic(fs.magic);
    int words[2];
    static_assert(sizeof words == sizeof answer.f_fsid);
    std::memcpy(words, &answer.f_fsid, sizeof words);
    if (fs.kind == FileSystemKind::Local && (words[0] != 0 || words[1] != 0))
        fs.id = QStringLiteral("fs:%1:%2%3")
                    .arg(fs.magic, 8, 16, QLatin1Char('0'))
                    .arg(std::uint32_t(words[0]), 8, 16, QLatin1Char('0'))
                    .arg(std::uint32_t(words[1]), 8, 16, QLatin1Char('0'));
    return fs;
}

} // namespace quarn::data
