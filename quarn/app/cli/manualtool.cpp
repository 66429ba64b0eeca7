// Writes quarn(1) at build time: quarn_manual VERSION BINARY MODULE REGISTRY DOCFOLDER OUTPUT.
#include "quarn/app/cli/manualpage.h"

#include <QFile>

#include <cstdio>

// Passes its arguments to manualPage() and overwrites the output file with the result, returning 2
// for a wrong argument count and 1 when writing fails.
int main(int argc, char **argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "用法：quarn_manual VERSION BINARY MODULE REGISTRY DOCFOLDER OUTPUT\n");
        return 2;
    }
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    // Filled by position, so the argument order must match the order of the fields in
    // InstalledPaths.
    const quarn::cli::InstalledPaths paths{arg(2), arg(3), arg(4), arg(5)};
    QFile out(arg(6));
    // QFile buffers writes, so a full disk may show only at flush().
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(quarn::cli::manualPage(arg(1), paths).toUtf8()) < 0 || !out.flush()) {
        std::fprintf(stderr, "quarn_manual: 无法写入 %s\n", argv[6]);
        return 1;
    }
    return 0;
}
