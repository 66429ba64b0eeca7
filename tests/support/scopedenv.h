// Sets (or, given nothing, removes) an environment variable of this process for one scope, and
// puts back what was there.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class ScopedEnv
{
public:
    ScopedEnv(const char *name, const std::optional<QString> &value)
        : m_name(name)
        , m_saved(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};
