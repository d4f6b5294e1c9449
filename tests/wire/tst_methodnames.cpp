/*
 * Checks that each wire method name the desktop and the service send each other lands in a public
 * slot declared by the receiving handler's own class, with the parameter count its sender uses.
 * The data functions build rows of name and count. The test functions look each row up through the
 * handler's meta-object with hasSlot, and where a python peer file is named they search that
 * fixture's text for the name in double quotes. The third test reads every JSON script of the fake
 * service and gathers the pushes at its top and inside each answer. It checks every push against
 * the desktop handler and every answered call against the service handler.
 */
#include "core/ipcrequesthandler.h"
#include "model/requesthandler.h"

#include "velmorwire/methodnames.h"

#include "scratchroot.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QtTest>

using namespace Velmor;

namespace {

// What the link looks for when a message comes (JsonRPC::setRequestHandler): a method the receiver's own class
// declares, of that name and parameter count (any count: -1). Both handlers declare only public slots for the link.
bool hasSlot(const QMetaObject &meta, const QByteArray &name, int parameters)
{
    // Starting at methodOffset skips everything inherited from QObject and other bases, so a slot
    // such as deleteLater never matches; only the class's own declarations count.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // A negative parameter count accepts any arity, which the script test uses for answered
        // calls whose argument count the script does not give.
        if (method.name() == name && (parameters < 0 || method.parameterCount() == parameters)
            && method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
            return true;
    }
    // Signals, invokable methods and non-public slots of the right name all end up here.
    return false;
}

// Reads a fixture whole; a file that cannot be opened yields an empty array, so the contains
// checks fail instead of the test crashing.
QByteArray fixtureText(const QString &relative)
{
    QFile file(TestSupport::fixture(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each name the two programs send each other, with the parameter count its sender uses, has a slot to land in, and
// the python peers of the tests speak the same names.
class tst_MethodNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desktopCalls_data();
    void desktopCalls();
    void servicePushes_data();
    void servicePushes();
    void fakeServiceScripts_data();
    void fakeServiceScripts();
};

void tst_MethodNames::desktopCalls_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("parameters");

    // Pairs each desktop call with the argument count the desktop sends; a name listed twice with
    // different counts needs a matching overload for each row.
    const struct
    {
        const char *name;
        int parameters;
    } table[] = {
        { DesktopCall::setSetting, 2 },
        { DesktopCall::setLocalDnsAddress, 2 },
        { DesktopCall::setNetworkProtection, 3 },
        { DesktopCall::registerUser, 2 },
        { DesktopCall::unlockSettings, 2 },
        { DesktopCall::setCredentials, 2 },
        { DesktopCall::setTokensEnabled, 1 },
        { DesktopCall::setSettingsProtection, 1 },
        { DesktopCall::setGlobalFiltering, 2 },
        { DesktopCall::setProfile, 1 },
        { DesktopCall::addProfile, 1 },
        { DesktopCall::removeProfile, 1 },
        { DesktopCall::systemInfo, 0 },
        { DesktopCall::categories, 0 },
        { DesktopCall::userFilter, 1 },
        { DesktopCall::domains, 2 },
        { DesktopCall::clearDomains, 2 },
        { DesktopCall::setFilterCat, 3 },
        { DesktopCall::addDomain, 4 },
        // Without the alias's address, as the python desktop peer sends it.
        { DesktopCall::addDomain, 3 },
        { DesktopCall::removeDomain, 3 },
        { DesktopCall::schedule, 1 },
        { DesktopCall::setScheduleEnabled, 2 },
        { DesktopCall::setSchedule, 2 },
        { DesktopCall::setWhiteListOnly, 2 },
        { DesktopCall::setSafeSearchEnabled, 2 },
        { DesktopCall::updateProfiles, 0 },
        { DesktopCall::updateUserInfo, 0 },
    };
    // The row tag joins name and count, such as "addDomain/4" and "addDomain/3", so the two
    // addDomain rows keep distinct tags.
    for (const auto &row : table)
        QTest::addRow("%s/%d", row.name, row.parameters) << QByteArray(row.name) << row.parameters;
}

void tst_MethodNames::desktopCalls()
{
    QFETCH(QByteArray, name);
    QFETCH(int, parameters);

    // Desktop calls are received by the service side, so they are looked up on IPCRequestHandler.
    QVERIFY(hasSlot(IPCRequestHandler::staticMetaObject, name, parameters));
    // The python desktop peer calls every one of the service's methods.
    QVERIFY2(fixtureText(QStringLiteral("warden_client.py")).contains('"' + name + '"'),
        "tests/fixtures/warden_client.py does not spell the name");
}

void tst_MethodNames::servicePushes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("parameters");
    QTest::addColumn<QString>("spelledBy"); // the python peer's file that speaks the name; empty: none does

    // These are the two python files a push name may be spelled in: the desktop client and the
    // fake service's sign-in script.
    const QString client = QStringLiteral("warden_client.py");
    const QString signIn = QStringLiteral("console_service/signin.json");
    const struct
    {
        const char *name;
        int parameters;
        QString spelledBy;
    } table[] = {
        { ServicePush::setSettings, 1, client },
        { ServicePush::setSystemInfo, 1, client },
        { ServicePush::setCategories, 1, client },
        { ServicePush::setIdentification, 2, client },
        { ServicePush::setIdentificationError, 2, client },
        { ServicePush::setCredentials, 2, client },
        { ServicePush::setUserInfo, 1, client },
        { ServicePush::setProfiles, 2, client },
        { ServicePush::setSelectedProfile, 1, signIn },
        { ServicePush::setProfileScheduleActivity, 2, client },
        { ServicePush::setNetworks, 1, client },
        { ServicePush::setSettingsLocked, 1, client },
        { ServicePush::setGlobalFiltering, 1, client },
        { ServicePush::setNetworkProtection, 2, signIn },
        { ServicePush::setUserFilter, 2, QString() },
        { ServicePush::setDomains, 3, QString() },
        { ServicePush::setPendingChanges, 1, client },
    };
    for (const auto &row : table) {
        QTest::addRow("%s/%d", row.name, row.parameters) << QByteArray(row.name) << row.parameters << row.spelledBy;
    }
}

void tst_MethodNames::servicePushes()
{
    QFETCH(QByteArray, name);
    QFETCH(int, parameters);
    QFETCH(QString, spelledBy);

    // Pushes travel the other way, so their receiver is the desktop's RequestHandler.
    QVERIFY(hasSlot(RequestHandler::staticMetaObject, name, parameters));
    // An empty spelledBy, as for setUserFilter and setDomains, skips the text check because no
    // python peer speaks those names.
    if (!spelledBy.isEmpty()) {
        QVERIFY2(fixtureText(spelledBy).contains('"' + name + '"'),
            qPrintable(QStringLiteral("tests/fixtures/%1 does not spell the name").arg(spelledBy)));
    }
}

void tst_MethodNames::fakeServiceScripts_data()
{
    QTest::addColumn<QString>("script");

    const QDir scripts(TestSupport::fixture(QStringLiteral("console_service")));
    // Sorting by name keeps the rows in a stable order from run to run.
    const QStringList names = scripts.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    // An empty folder fails here, so the test cannot pass with zero rows.
    QVERIFY2(!names.isEmpty(), qPrintable(scripts.path() + QLatin1String(" holds no scripts")));
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << QStringLiteral("console_service/") + name;
}

// The python fake service pushes what its script says and answers the calls named in it: a name that the programs
// no longer use would leave a desktop suite waiting for a push that never lands.
void tst_MethodNames::fakeServiceScripts()
{
    QFETCH(QString, script);

    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(fixtureText(script), &error).object();
    // A document that parses but is not an object gives an empty root and therefore nothing to
    // check.
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Top-level pushes come first; pushes nested under answers are appended below, and the whole
    // list is checked at the end.
    QJsonArray pushes = root.value(QLatin1String("push")).toArray();
    const QJsonObject answers = root.value(QLatin1String("answers")).toObject();
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        // Answered names are calls the service receives, so they are looked up on
        // IPCRequestHandler with any parameter count.
        QVERIFY2(hasSlot(IPCRequestHandler::staticMetaObject, it.key().toLatin1(), -1),
            qPrintable(QStringLiteral("the service has no method %1").arg(it.key())));
        // An answer may be a single value or an array of values; a single value is wrapped so that
        // both shapes go through the same loop.
        const QJsonArray answerList = it.value().isArray() ? it.value().toArray() : QJsonArray { it.value() };
        for (const QJsonValue &answer : answerList) {
            for (const QJsonValue &push : answer.toObject().value(QLatin1String("push")).toArray())
                pushes.append(push);
        }
    }
    for (const QJsonValue &push : std::as_const(pushes)) {
        // Each push is an array holding a name and then an argument array, so ["setProfiles", [a,
        // b]] gives the name setProfiles and 2 parameters.
        const QJsonArray message = push.toArray();
        const QByteArray name = message.at(0).toString().toLatin1();
        // When the argument array is missing, toArray yields an empty array and the count is 0.
        const int parameters = int(message.at(1).toArray().size());
        QVERIFY2(hasSlot(RequestHandler::staticMetaObject, name, parameters),
            qPrintable(QStringLiteral("the desktop has no slot %1 of %2 parameters")
                           .arg(QLatin1String(name))
                           .arg(parameters)));
    }
}

QTEST_GUILESS_MAIN(tst_MethodNames)
#include "tst_methodnames.moc"
