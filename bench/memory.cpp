// Reading peak and current resident memory from /proc/self/status around a refresh.
#include "memory.h"

#include "benchhost.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bench {

namespace {
// A field of /proc/self/status in kB.
long statusKb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match. From "VmRSS:  5120 kB", stol skips the blanks
    // and stops at the unit, giving 5120.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Writing 5 to clear_refs sets the peak back to the current resident size.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    // The flush pushes the write to the kernel now, so a refusal shows in the stream state tested
    // on the next line.
    clear << "5" << std::flush;
    return bool(clear);
}

// Runs one or more statements on a connection of its own and throws on failure. Without the create
// flag a missing file is an error, not a new empty database.
void exec(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path.toStdString());
    }
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text is copied first because the next line frees SQLite's buffer.
        const std::string why = error ? error : "?";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error("sqlite: " + why);
    }
    sqlite3_close(db);
}

QString journalMode(const QString &path)
{
    sqlite3 *db = nullptr;
    QString mode;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "pragma journal_mode", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    if (mode.isEmpty() || !std::all_of(mode.begin(), mode.end(), [](QChar c) { return c.isLetter(); }))
        throw std::runtime_error("cannot read the journal mode of " + path.toStdString());
    return mode;
}

// Output can arrive in pieces, so this waits until a full line is buffered. Each wait lasts up to
// ten minutes and also ends if the child exits. Trimming drops the line end, which the comparison
// with "ready" relies on.
std::string readLine(QProcess &child)
{
    while (!child.canReadLine())
        if (!child.waitForReadyRead(600000))
            throw std::runtime_error("the memory child stopped answering: "
                                     + QString::fromLocal8Bit(child.readAllStandardError()).toStdString());
    return child.readLine().trimmed().toStdString();
}
} // namespace

MemoryGrowth measureMemoryGrowth(const QString &database, const QString &folder)
{
    const QString copy = QDir(folder).filePath(QStringLiteral("memory.db"));
    // VACUUM INTO refuses a target that already holds data, so a copy from an earlier run must go
    // first.
    QFile::remove(copy);
    // A copy of the file alone could miss what is still in its write-ahead log; VACUUM INTO
    // writes a consistent copy, which then gets the original's journal mode.
    const QString quotedCopy = u'\'' + QString(copy).replace(u'\'', QStringLiteral("''")) + u'\'';
    exec(database, (QStringLiteral("vacuum into ") + quotedCopy).toUtf8().constData());
    exec(copy, (QStringLiteral("pragma journal_mode=") + journalMode(database)).toUtf8().constData());
    // The rows are parked in a second table so that the child opens its window on an empty
    // LogonInfo.
    exec(copy, "create table BenchAll as select * from LogonInfo; delete from LogonInfo;");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-child"), copy});
    if (!child.waitForStarted())
        throw std::runtime_error("cannot start the memory child");
    if (readLine(child) != "ready")
        throw std::runtime_error("the memory child did not get ready");
    // The rows must be back before "go" is sent, or the child could refresh an empty table.
    exec(copy, "insert into LogonInfo select * from BenchAll; drop table BenchAll;");
    child.write("go\n");
    child.waitForBytesWritten();
    std::istringstream result(readLine(child));
    std::string tag;
    MemoryGrowth growth;
    long before = 0, peakBefore = 0, peak = 0, after = 0;
    int reset = 0;
    // The order of these fields must match the line memoryChild prints.
    result >> tag >> growth.rows >> before >> peakBefore >> peak >> after >> reset;
    child.waitForFinished(60000);
    // Rejecting zero rows also protects the divisions below.
    if (tag != "result" || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || growth.rows <= 0)
        throw std::runtime_error("the memory child failed");
    growth.peakReset = reset != 0;
    // With 10000 rows, before 50000 kB and peak 54000 kB, a reset peak gives 4000 * 1024 / 10000 =
    // 409.6 bytes per row. Without the reset, an earlier peak of 52000 kB is the baseline and the
    // result is 204.8.
    const long baseline = growth.peakReset ? before : peakBefore;
    growth.peakBytesPerRow = double(peak - baseline) * 1024.0 / growth.rows;
    growth.residentBytesPerRow = double(after - before) * 1024.0 / growth.rows;
    return growth;
}

int memoryChild(const QString &database)
{
    // Declared before the module, so the directory outlives it.
    QTemporaryDir registry;
    LoadedModule module(registry.path());
    const auto provider = quarn::data::DataProvider::open(QStringLiteral("sqlite:") + database, hostOpenOptions());
    asTheHostDoes(*provider);
    BenchHost::instance().setProvider(provider);
    module.open(); // the table is empty now: the list shows nothing
    QApplication::processEvents();
    module.list()->viewport()->repaint();
    // endl flushes; the parent is blocked waiting for this line.
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);

    const long before = statusKb("VmRSS");
    const bool reset = resetPeak();
    const long peakBefore = statusKb("VmHWM");
    const int shown = BenchHost::instance().messagesShown;
    module.toolbar()->click(QStringLiteral("Refresh"));
    // Sorting and painting come before the readings below, so their memory counts towards the
    // refresh.
    module.list()->ensureSorted();
    module.list()->viewport()->repaint();
    QApplication::processEvents();
    const long peak = statusKb("VmHWM");
    const long after = statusKb("VmRSS");
    // A message shown during the refresh counts as failure: no result line is printed, and the
    // parent throws.
    if (BenchHost::instance().messagesShown != shown) {
        std::cerr << "memory child: the refresh showed " << BenchHost::instance().lastMessage.toStdString() << "\n";
        return 1;
    }
    std::cout << "result " << module.list()->count() << ' ' << before << ' ' << peakBefore << ' ' << peak << ' '
              << after << ' ' << int(reset) << std::endl;
    return 0;
}

} // namespace bench
