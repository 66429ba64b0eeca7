/*
 * Runs the jobs that open no window: registering or unregistering a component library, and
 * printing the journal. runCommandLineTask() picks one from the options, with registration ahead
 * of the journal. Each job catches platform::Error itself, reports it through printError() on
 * standard error and returns 1; a job that succeeds returns 0. Other exceptions pass to the
 * caller.
 */
#include "commandlinetask.h"

#include "host.h"
#include "journalreport.h"

#include "quarn/data/dataprovider.h"

#include "platform/com/registry.h"
#include "platform/error.h"

#include <cstdio>

namespace quarn {

namespace {

int registration(const HostOptions &options)
{
    auto &registry = platform::ComponentRegistry::instance();
    // An empty registerLibrary means unregistering; if both paths are set, only the registration
    // is done.
    const bool registering = !options.registerLibrary.isEmpty();
    const QString library = registering ? options.registerLibrary : options.unregisterLibrary;
    try {
        if (registering)
            registry.registerServer(library);
        else
            registry.unregisterServer(library);
    } catch (const platform::Error &e) {
        printError(registering ? QStringLiteral("注册失败") : QStringLiteral("注销失败"), e);
        return 1;
    }
    std::printf("quarn: %s %s (%s)\n", registering ? "已注册" : "已注销", qPrintable(library), qPrintable(registry.registryPath()));
    return 0;
}

int printJournal(const HostOptions &options)
{
    const QString url = options.databaseUrl.isEmpty() ? Host::embeddedDatabaseUrl() : options.databaseUrl;
    try {
        const auto provider = data::DataProvider::open(url);
        const auto entries = journalreport::read(*provider->sqlConnection(), options.journalSince);
        QStringList lines = journalreport::format(entries, journalreport::outputWidth());
        if (entries.isEmpty())
            lines.append(QStringLiteral("（没有记录）"));
        // Written only once reading and formatting are done, so an error before that leaves no
        // partial listing on standard output. fwrite() takes the bytes as they are, so a per cent
        // sign in an entry is not read as a format.
        const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法读取日志"), e);
        return 1;
    }
    return 0;
}

} // namespace

void printError(const QString &what, const platform::Error &e)
{
    std::fprintf(stderr, "quarn: %s: %s (%s)\n", qPrintable(what), qPrintable(e.description()), qPrintable(e.source()));
}

int runCommandLineTask(const HostOptions &options)
{
    if (options.registrationOnly())
        return registration(options);
    if (options.journal)
        return printJournal(options);
    std::fprintf(stderr, "quarn: internal error: no command-line task for these options\n");
    return 1;
}

} // namespace quarn
