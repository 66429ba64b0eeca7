#pragma once

// The one table of quarn's options: the parser reads argv against it, --help lists it and the
// manual page is made from it, so that no option can be in one and not the others.

#include "quarn/app/cli/options.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quarn::cli {

struct OptionRow
{
    QString name;            // the long name, without dashes
    QString shortName;       // one letter, or empty
    QString valueName;       // empty: a switch
    QString description;     // Chinese, as --help and the manual show it
    std::optional<Task> task; // the task this option asks for
    // For an option that asks for no task: the tasks it goes with.
    QList<Task> goesWith;
    bool hidden = false;     // Qt's own options: taken, not listed

    QString label() const;   // "-h, --help", "--database <URL>"
    // The description, after "与 --sweep 同用：" for an option that goes with tasks only.
    QString fullDescription() const;
};

// Every option, in the order --help lists them.
const QList<OptionRow> &optionTable();

// The option of that long name, or of that one-letter name; nullptr when there is none.
const OptionRow *findOption(QStringView name);

// The option that asks for `task` ("--sweep"); empty for the window.
QString taskOption(Task task);

// The help text, its lines no wider than `width` display cells (0: no limit); CJK characters
// take two cells, and lines break between words or between CJK characters, never inside an
// option's name.
QString helpText(int width);

// What the exit codes mean, for --help and the manual.
struct ExitCodeRow
{
    int code;
    QString meaning;
};
const QList<ExitCodeRow> &exitCodeTable();

// The administrator's user identifier on the embedded database (the module's own): the file has
// no accounts, so --user with it opens the user logon manager.
QString embeddedAdministratorId();

} // namespace quarn::cli
