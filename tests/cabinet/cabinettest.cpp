/*
 * Shared helpers for the cabinet tests. Machine prepares a scratch root whose settings point the
 * client at the fake service and whose trust folder holds the service's CA. The clock functions
 * swap the request manager's clock for a counter that only the test moves. The idle checks inspect
 * the cabinet's child objects for pending RPC work. syncedCabinet() combines these: it stores
 * credentials, makes a cabinet and waits until it is connected and idle.
 */
#include "cabinettest.h"

#include "cabinet/legacycabinethttprequest.h"
#include "cabinet/protecteddata.h"

#include "platform/settingsstore.h"
#include "platform/trustedroots.h"
#include "velmorwire/json.h"
#include "velmorwire/jsonrpc.h"
#include "velmorwire/jsonrpccall.h"
#include "velmorwire/requestmanager_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QSettings>
#include <QTest>

namespace CabinetTest {

namespace {

// Read by fakeClock() and fakeTime(); it changes only through advanceClock(), never with real
// time.
qint64 fakeNow = 1000000000;

} // namespace

qint64 fakeClock()
{
    return fakeNow;
}

// The settings store is selected before setSetting() writes to it, and the CA file is copied into
// trust before installTrustedRoots() is called.
Machine::Machine(const AccountService &service)
{
    m_root.useSettingsOf(QStringLiteral("Service"));
    setSetting(QStringLiteral("www"), service.baseUrl());
    setSetting(QStringLiteral("www-ignore-ssl-errors"), false);
    QDir().mkpath(path(QStringLiteral("trust")));
    QFile::copy(service.caPath(), path(QStringLiteral("trust/velmor-test-root.pem")));
    Velmor::Platform::installTrustedRoots();
}

QString Machine::path(const QString &relative) const
{
    return m_root.path(relative);
}

void Machine::setSetting(const QString &key, const QVariant &value)
{
    QSettings settings;
    // sync() writes the value out at once, so a cabinet created afterwards reads it.
    settings.setValue(key, value);
    settings.sync();
}

QVariant Machine::setting(const QString &key) const
{
    QSettings settings;
    return settings.value(key);
}

void Machine::storeCredentials(const QString &user, const QString &password)
{
    setSetting(QStringLiteral("user"), Velmor::protectData(user.toUtf8(), QStringLiteral("Velmor user")));
    setSetting(QStringLiteral("password"), Velmor::protectData(password.toUtf8(), QStringLiteral("Velmor password")));
}

void useFakeClock()
{
    // Swaps the clock pointer in the singleton's private data, so every later request deadline in
    // the process uses fakeNow.
    Velmor::RequestManagerPrivate::get(Velmor::RequestManager::instance())->clock = &fakeClock;
}

qint64 fakeTime()
{
    return fakeNow;
}

void advanceClock(qint64 milliseconds)
{
    fakeNow += milliseconds;
}

void expireRequests()
{
    // Calls the private slot by name, synchronously, so deadlines are checked against fakeNow at
    // once rather than when the real timer fires.
    QMetaObject::invokeMethod(
        Velmor::RequestManagerPrivate::get(Velmor::RequestManager::instance()), "timer_timeout", Qt::DirectConnection);
}

bool isIdle(const Velmor::Cabinet *cabinet)
{
    // Only a direct JsonRPC child is looked at, and having none counts as nothing pending.
    // JsonRPCCall and LegacyCabinetHttpRequest objects are searched at any depth.
    const auto *engine = cabinet->findChild<Velmor::JsonRPC *>(QString(), Qt::FindDirectChildrenOnly);
    return (!engine || !engine->hasPendingOutgoingRequest()) && cabinet->findChildren<Velmor::JsonRPCCall *>().isEmpty()
        && cabinet->findChildren<Velmor::LegacyCabinetHttpRequest *>().isEmpty();
}

bool waitIdle(const Velmor::Cabinet *cabinet, int timeout)
{
    return QTest::qWaitFor([cabinet] { return isIdle(cabinet); }, timeout);
}

std::unique_ptr<TestCabinet> syncedCabinet(Machine &machine, const QString &user, const QString &password)
{
    machine.storeCredentials(user, password);
    std::unique_ptr<TestCabinet> cabinet(new TestCabinet);
    // Gives the cabinet up to 15 s to connect, then up to 15 s more to go idle. If either wait
    // fails, the cabinet is destroyed and null is returned.
    if (!QTest::qWaitFor([&] { return cabinet->state() == Velmor::Cabinet::Connected; }, 15000)
        || !waitIdle(cabinet.get()))
        return nullptr;
    return cabinet;
}

QStringList methodsOf(const QString &body)
{
    const QVariant value = Velmor::Json::parse(body);
    // An array body is a batch, and a lone object yields one method. An item that is not an object
    // adds an empty string.
    const QVariantList items = value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList { value };
    QStringList methods;
    for (const QVariant &item : items)
        methods.append(item.toMap().value(QStringLiteral("method")).toString());
    return methods;
}

} // namespace CabinetTest
