#include "hostservices.h"

#include "platform/com/registry.h"

namespace host {

namespace {
template<class T>
ComPtr<T> &slot()
{
    static ComPtr<T> instance;
    return instance;
}

template<class T>
ComPtr<T> createdOnFirstUse(const QString &name)
{
    auto &instance = slot<T>();
    if (!instance)
        instance = platform::ComponentRegistry::instance().create<T>(T::clsid, name);
    return instance;
}
} // namespace

ComPtr<IHostApplication> Services::application()
{
    return createdOnFirstUse<IHostApplication>(QStringLiteral("HostApplication"));
}

ComPtr<ISqlFormatter> Services::sqlFormatter()
{
    return createdOnFirstUse<ISqlFormatter>(QStringLiteral("SqlFormatter"));
}

ComPtr<IResourceLoader> Services::resourceLoader()
{
    return createdOnFirstUse<IResourceLoader>(QStringLiteral("ResourceLoader"));
}

void Services::releaseAll()
{
    slot<IHostApplication>().reset();
    slot<ISqlFormatter>().reset();
    slot<IResourceLoader>().reset();
}

ComPtr<IDatabaseConnection> connection()
{
    return Services::application()->environment()->provider()->connection();
}

int showMessage(const QString &text, int buttons, const std::optional<QString> &caption)
{
    return Services::application()->showMessage(text, buttons, caption);
}

} // namespace host
