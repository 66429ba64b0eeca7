// Generating and writing the benchmark's data, with a small fixed random sequence.
#include "lockdata.h"

#include <QStringList>

namespace bench {

namespace {
// splitmix64: tiny, fast and the same everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        // The state steps by a fixed odd constant and wraps modulo 2^64; the shifts and
        // multiplications below scramble only the copy, so the sequence depends on the seed alone.
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n-1. `n` must be positive: zero would divide by zero, and a negative value would
    // turn into a huge unsigned divisor.
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

// The Latin heads mix letter case, so an order that ignores case (alpha, Beta, gamma, Zeta)
// differs from one by code point (Beta, Zeta, alpha, gamma).
const char16_t *const kProjectHeads[] = {u"2023年度", u"2024年度", u"专项", u"工资", u"基建", u"Zeta ", u"alpha ",
                                         u"Beta ", u"经济责任", u"预算执行", u"gamma ", u"内部控制"};
const char16_t *const kSurnames[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"黄", u"赵", u"吴", u"周", u"徐", u"孙"};
const char16_t *const kGiven[] = {u"伟", u"芳", u"娜", u"敏", u"静", u"丽", u"强", u"磊", u"军", u"洋", u"勇", u"艳",
                                  u"杰", u"娟", u"涛", u"明"};
const char16_t *const kAcademies[] = {u"会计学院", u"理学院", u"法学院", u"经济学院", u"管理学院", u"文学院"};

// The array's length is deduced, so an entry added to a table can be drawn without changing a
// count elsewhere.
template<size_t N>
QString pick(Random &r, const char16_t *const (&from)[N])
{
    return QString::fromUtf16(from[r.below(int(N))]);
}

QString personName(Random &r)
{
    return pick(r, kSurnames) + pick(r, kGiven) + (r.below(2) ? pick(r, kGiven) : QString());
}

// Makes an SQL literal by doubling inner quotes: O'B0007 becomes 'O''B0007'.
QString quoted(const QString &text)
{
    QString out = text;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

// An absent text becomes the bare keyword null, which stays distinct from the empty literal ''.
QString quotedOrNull(const std::optional<QString> &text)
{
    return text ? quoted(*text) : QStringLiteral("null");
}

constexpr int kProjects = 200;
constexpr int kOperators = 5000;
constexpr int kStudents = 50000;
// Student numbers run from 2000000 to 2049999, clear of the 9000000 range that generate() uses for
// users that are gone.
constexpr std::int64_t kFirstStudent = 2000000;
} // namespace

LockData LockData::generate(int lockCount)
{
    LockData d;
    Random r(20090922);
    for (int i = 0; i < kProjects; ++i)
        d.projects.push_back({i + 1, pick(r, kProjectHeads) + QStringLiteral("审计项目%1").arg(r.below(1000), 3, 10, QChar(u'0'))});
    for (int i = 0; i < kOperators; ++i) {
        // Every 25th identifier has a quote, as in O'Brien: it must be looked up literally.
        const QString id = i % 25 == 7 ? QStringLiteral("O'B%1").arg(i, 4, 10, QChar(u'0'))
                                       : QStringLiteral("OP%1").arg(i, 4, 10, QChar(u'0'));
        // Operators 3, 103, 203 and so on have no name, which write() stores as null.
        std::optional<QString> name;
        if (i % 100 != 3)
            name = personName(r);
        d.operators.push_back({id, name, QStringLiteral("op%1").arg(i, 4, 10, QChar(u'0'))});
    }
    for (int i = 0; i < kStudents; ++i) {
        std::optional<QString> academy;
        if (i % 200 != 11)
            academy = pick(r, kAcademies);
        d.students.push_back({kFirstStudent + i, personName(r), academy});
    }

    // About two locks per workstation; some workstation names carry a quote too.
    const int workstations = lockCount / 2 + 1;
    // The locks draw from their own sequence, so a change in how the tables above are drawn does
    // not shift the lock draws.
    Random lr(19991231);
    d.locks.reserve(size_t(lockCount));
    for (int i = 0; i < lockCount; ++i) {
        Lock lock;
        // With 1,000 locks there are 501 workstations, 0 to 500; numbers 5, 102, 199 and so on get
        // the name with a quote.
        const int ws = lr.below(workstations);
        lock.computer = ws % 97 == 5 ? QStringLiteral("O'Hara-PC-%1").arg(ws, 5, 10, QChar(u'0'))
                                     : QStringLiteral("WS-%1").arg(ws, 5, 10, QChar(u'0'));
        // About one lock in five gets a project number from 1000 to 1499, beyond the existing 1 to
        // 200, so its lookup finds no row.
        lock.projectId = lr.below(5) == 0 ? 1000 + lr.below(500) : 1 + lr.below(kProjects);
        lock.student = i % 2 == 0;
        const bool gone = lr.below(40) == 0;
        // Only the identifier that matches `student` is assigned. In an operator's lock
        // `studentId` has no value, so check `student` before reading it, as write() does.
        if (lock.student)
            lock.studentId = gone ? 9000000 + lr.below(1000) : kFirstStudent + lr.below(kStudents);
        else
            lock.operatorId = gone ? QStringLiteral("GONE%1").arg(lr.below(1000)) : d.operators[size_t(lr.below(kOperators))].id;
        // Days stop at 28 so that the date exists in any month. The zero padding makes text order
        // equal time order.
        lock.loginTime = QStringLiteral("%1-%2-%3 %4:%5:%6")
                             .arg(2009 + lr.below(16))
                             .arg(1 + lr.below(12), 2, 10, QChar(u'0'))
                             .arg(1 + lr.below(28), 2, 10, QChar(u'0'))
                             .arg(lr.below(24), 2, 10, QChar(u'0'))
                             .arg(lr.below(60), 2, 10, QChar(u'0'))
                             .arg(lr.below(60), 2, 10, QChar(u'0'));
        d.locks.push_back(std::move(lock));
    }
    return d;
}

void LockData::write(host::IDatabaseConnection &connection, quarn::data::Engine engine) const
{
    auto run = [&](const QString &sql) { connection.execute(sql, host::IDatabaseConnection::Text); };
    // Multi-row inserts: one statement per batch keeps the set-up short.
    auto insertAll = [&](const QString &head, size_t count, auto &&values) {
        // 1,000 rows go out as 400, 400 and 200; an empty table sends no statement. `values`
        // receives the index in the whole vector, not in the batch.
        constexpr size_t kBatch = 400;
        for (size_t from = 0; from < count; from += kBatch) {
            QStringList rows;
            for (size_t i = from; i < std::min(count, from + kBatch); ++i)
                rows << values(i);
            run(head + rows.join(u','));
        }
    };
    const bool sqlite = engine == quarn::data::Engine::Sqlite;
    run(QStringLiteral("begin"));
    insertAll(QStringLiteral("insert into AuditProject (XMID, XMMC) values "), projects.size(), [&](size_t i) {
        return QStringLiteral("(%1,%2)").arg(projects[i].id).arg(quoted(projects[i].name));
    });
    insertAll(QStringLiteral("insert into Operator (CZYID, CZYMC, CZYDM) values "), operators.size(), [&](size_t i) {
        const auto &o = operators[i];
        // Passing the three texts in one arg() call substitutes them in a single pass, so a
        // percent marker inside one text is not replaced by the next.
        return QStringLiteral("(%1,%2,%3)").arg(quoted(o.id), quotedOrNull(o.name), quoted(o.code));
    });
    insertAll(QStringLiteral("insert into edustudents (ID, name, academy) values "), students.size(), [&](size_t i) {
        const auto &s = students[i];
        return QStringLiteral("(%1,%2,%3)").arg(s.id).arg(quoted(s.name), quotedOrNull(s.academy));
    });
    insertAll(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "), locks.size(),
              [&](size_t i) {
                  const auto &l = locks[i];
                  const QString user = !l.student ? quoted(l.operatorId)
                                         : sqlite      ? QString::number(l.studentId)
                                                       : quoted(QString::number(l.studentId));
                  return QStringLiteral("(%1,%2,%3,%4)").arg(quoted(l.computer)).arg(l.projectId).arg(user, quoted(l.loginTime));
              });
    // The indexes come after the inserts, so each is built once over the full table instead of
    // being updated row by row.
    run(QStringLiteral("create index AuditProject_XMID on AuditProject (XMID)"));
    run(QStringLiteral("create index Operator_CZYID on Operator (CZYID)"));
    run(QStringLiteral("create index edustudents_ID on edustudents (ID)"));
    run(QStringLiteral("commit"));
    // Gives PostgreSQL's planner statistics on the rows just committed, so that its plans need not
    // rest on default estimates.
    if (!sqlite)
        run(QStringLiteral("analyze"));
}

} // namespace bench
