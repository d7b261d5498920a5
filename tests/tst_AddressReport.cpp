// What "--address-from" alone prints from what the sources said, and which sources it asks.

#include "FakeAddressWatch.h"
#include "FakeClock.h"
#include "FakeRouter.h"
#include "oneshot/AddressReport.h"
#include "oneshot/AddressSurvey.h"

#include <QtTest>

Q_DECLARE_METATYPE(AddressChoice::Readings)

class tst_AddressReport : public QObject
{
    Q_OBJECT
private slots:
    void reportSaysEachSourceAndThePost_data();
    void reportSaysEachSourceAndThePost();
    void surveyAsksTheSourcesTheChoiceCanUse_data();
    void surveyAsksTheSourcesTheChoiceCanUse();
    void surveyHonoursTheLookupsHold();
};

namespace {
const QString kGateway = QStringLiteral("192.168.77.1");
const QString kInside = QStringLiteral("192.168.77.2");

IRouter::Answer routerSaid(const QString& address, const QString& why = QString())
{
    return {kGateway, address, address.isEmpty() ? QString() : QStringLiteral("NAT-PMP"), why};
}

AddressChoice::Readings behindRouter(std::optional<IRouter::Answer> router,
                                     std::optional<LookupReply> lookup = std::nullopt)
{
    AddressChoice::Readings readings;
    readings.connection = kInside;
    readings.router = std::move(router);
    readings.lookup = std::move(lookup);
    return readings;
}

AddressFrom from(const QString& text)
{
    return *AddressFrom::read(text);
}
} // namespace

void tst_AddressReport::reportSaysEachSourceAndThePost_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<AddressChoice::Readings>("readings");
    QTest::addColumn<QString>("otherIP");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("wouldPost");
    const QString connection = QStringLiteral("Connection: 192.168.77.2 (a private address)");
    const QString notSet = QStringLiteral("Lookup: not set");
    const QString url = QStringLiteral("https://ip.example/");
    const QString silent = QStringLiteral("no answer from the gateway 192.168.77.1");

    QTest::newRow("auto, router public")
        << "auto" << behindRouter(routerSaid("11.22.33.44")) << ""
        << QStringList{"Address from: auto", connection,
                       "Router: 11.22.33.44 (NAT-PMP, gateway 192.168.77.1)", notSet,
                       "A post would use: 11.22.33.44 (the router (NAT-PMP))"}
        << true;
    QTest::newRow("auto, carrier-grade NAT")
        << "auto" << behindRouter(routerSaid("100.64.1.2")) << ""
        << QStringList{"Address from: auto",
                       connection,
                       "Router: 100.64.1.2 (NAT-PMP, gateway 192.168.77.1; a carrier-grade NAT address, not "
                       "a "
                       "public one)",
                       notSet,
                       "A post would use: 192.168.77.2 (the connection)",
                       "No public address was found: the router's outside address 100.64.1.2 is a "
                       "carrier-grade "
                       "NAT address, not a public one: carrier-grade or double NAT.",
                       "Inbound connections cannot reach this machine through the name: the router's outside "
                       "address 100.64.1.2 is a carrier-grade NAT address, not a public one: carrier-grade "
                       "or "
                       "double NAT."}
        << true;
    QTest::newRow("auto, router silent") << "auto" << behindRouter(routerSaid("", silent)) << ""
                                         << QStringList{"Address from: auto",
                                                        connection,
                                                        "Router: none: " + silent,
                                                        notSet,
                                                        "A post would use: 192.168.77.2 (the connection)",
                                                        "No public address was found: " + silent + "."}
                                         << true;
    QTest::newRow("lookup set, router silent")
        << url << behindRouter(routerSaid("", silent), LookupReply{"81.2.69.160", "", std::nullopt}) << ""
        << QStringList{"Address from: " + url, connection, "Router: none: " + silent,
                       "Lookup: " + url + " answered 81.2.69.160",
                       "A post would use: 81.2.69.160 (the lookup service)"}
        << true;
    // What is printed ends up in logs: a password in the URL is not.
    QTest::newRow("lookup with a password")
        << "https://me:s3cret@ip.example/"
        << behindRouter(routerSaid("", silent), LookupReply{"81.2.69.160", "", std::nullopt}) << ""
        << QStringList{"Address from: https://me@ip.example/", connection, "Router: none: " + silent,
                       "Lookup: https://me@ip.example/ answered 81.2.69.160",
                       "A post would use: 81.2.69.160 (the lookup service)"}
        << true;
    QTest::newRow("lookup set, both fail")
        << url
        << behindRouter(routerSaid("", silent),
                        LookupReply{"", "the lookup service answered HTTP 500", std::nullopt})
        << ""
        << QStringList{"Address from: " + url, connection, "Router: none: " + silent,
                       "Lookup: " + url + " failed: the lookup service answered HTTP 500",
                       "A post would use: nothing: no public address was found: " + silent +
                           "; the lookup service answered HTTP 500"}
        << false;
    QTest::newRow("lookup sees another address: double NAT")
        << url << behindRouter(routerSaid("11.22.33.44"), LookupReply{"81.2.69.160", "", std::nullopt}) << ""
        << QStringList{"Address from: " + url,
                       connection,
                       "Router: 11.22.33.44 (NAT-PMP, gateway 192.168.77.1)",
                       "Lookup: " + url + " answered 81.2.69.160",
                       "A post would use: 11.22.33.44 (the router (NAT-PMP))",
                       "Inbound connections cannot reach this machine through the name: the router's outside "
                       "address is 11.22.33.44, the lookup service sees 81.2.69.160 (carrier-grade or double "
                       "NAT)."}
        << true;
    AddressChoice::Readings lost;
    lost.connectionProblem = QStringLiteral("the server's name update.brevant.example is unknown");
    lost.router = routerSaid("11.22.33.44");
    QTest::newRow("auto, connection problem")
        << "auto" << lost << ""
        << QStringList{"Address from: auto", "Connection: none: " + lost.connectionProblem,
                       "Router: 11.22.33.44 (NAT-PMP, gateway 192.168.77.1)", notSet,
                       "A post would use: nothing: " + lost.connectionProblem}
        << false;
    QTest::newRow("router, none") << "router" << behindRouter(routerSaid("", silent)) << ""
                                  << QStringList{"Address from: router", connection,
                                                 "Router: none: " + silent, notSet,
                                                 "A post would use: nothing: " + silent}
                                  << false;
    QTest::newRow("connection, router not asked")
        << "connection" << behindRouter(std::nullopt) << ""
        << QStringList{"Address from: connection", connection,
                       "Router: not asked: the address comes from the connection alone", notSet,
                       "A post would use: 192.168.77.2 (the connection)"}
        << true;
    AddressChoice::Readings loopback;
    loopback.connection = QStringLiteral("127.0.0.1");
    QTest::newRow("auto, loopback")
        << "auto" << loopback << ""
        << QStringList{"Address from: auto", "Connection: 127.0.0.1 (a loopback address)",
                       "Router: not asked: the server is reached from a loopback address, with no router in "
                       "between",
                       notSet, "A post would use: 127.0.0.1 (the connection)"}
        << true;
    QTest::newRow("Other IP, whatever the sources say")
        << "router" << behindRouter(routerSaid("", silent)) << "81.2.69.161"
        << QStringList{"Address from: router", connection, "Router: none: " + silent, notSet,
                       "A post would use: 81.2.69.161 (Other IP, chosen in the options)"}
        << true;
}

void tst_AddressReport::reportSaysEachSourceAndThePost()
{
    QFETCH(QString, from);
    QFETCH(AddressChoice::Readings, readings);
    QFETCH(QString, otherIP);
    QFETCH(QStringList, lines);
    QFETCH(bool, wouldPost);
    const AddressReport report = AddressReport::of(::from(from), readings, otherIP);
    QCOMPARE(report.lines, lines);
    QCOMPARE(report.wouldPost, wouldPost);
}

void tst_AddressReport::surveyAsksTheSourcesTheChoiceCanUse_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("connection"); // empty: the connection has none
    QTest::addColumn<int>("routerAsks");
    QTest::addColumn<int>("lookupAsks");
    QTest::newRow("auto, private") << "auto" << kInside << 1 << 0;
    QTest::newRow("auto, public: the router all the same") << "auto"
                                                           << "81.2.69.160" << 1 << 0;
    QTest::newRow("auto, no connection") << "auto"
                                         << "" << 1 << 0;
    QTest::newRow("auto, loopback") << "auto"
                                    << "127.0.0.1" << 0 << 0;
    QTest::newRow("auto, IPv6 loopback") << "auto"
                                         << "::1" << 0 << 0;
    QTest::newRow("auto, link-local") << "auto"
                                      << "169.254.3.4" << 0 << 0;
    QTest::newRow("connection, private") << "connection" << kInside << 0 << 0;
    QTest::newRow("router, loopback") << "router"
                                      << "127.0.0.1" << 1 << 0;
    QTest::newRow("lookup, private") << "https://ip.example/" << kInside << 1 << 1;
    QTest::newRow("lookup, loopback") << "https://ip.example/"
                                      << "127.0.0.1" << 0 << 1;
}

void tst_AddressReport::surveyAsksTheSourcesTheChoiceCanUse()
{
    QFETCH(QString, from);
    QFETCH(QString, connection);
    QFETCH(int, routerAsks);
    QFETCH(int, lookupAsks);
    FakeAddressWatch addresses;
    addresses.answers.insert("update.brevant.example",
                             {connection, connection.isEmpty() ? "no route to the server" : QString()});
    FakeRouter router;
    router.scripted = routerSaid("11.22.33.44");
    FakeAddressLookup lookup;
    lookup.scripted.status = 200;
    lookup.scripted.body = "81.2.69.160\n";
    FakeClock clock;
    AddressSurvey survey({addresses, router, lookup, clock});
    std::optional<AddressChoice::Readings> said;
    survey.survey(::from(from), "update.brevant.example", 2345,
                  [&said](const AddressChoice::Readings& readings) { said = readings; });
    QVERIFY(said);
    QCOMPARE(addresses.lastPort, quint16(2345));
    QCOMPARE(said->connection, connection);
    QCOMPARE(said->connectionProblem.isEmpty(), !connection.isEmpty());
    QCOMPARE(router.asks, routerAsks);
    QCOMPARE(said->router.has_value(), routerAsks == 1);
    QCOMPARE(lookup.asked.size(), lookupAsks);
    QCOMPARE(said->lookup ? said->lookup->address : QString(), lookupAsks ? "81.2.69.160" : "");
}

// A busy service's Retry-After holds for the survey too, and the survey's own busy answer is
// kept for the runs after it.
void tst_AddressReport::surveyHonoursTheLookupsHold()
{
    FakeAddressWatch addresses;
    addresses.answers.insert("update.brevant.example", {kInside, QString()});
    FakeRouter router;
    router.scripted = routerSaid("", QStringLiteral("no answer"));
    FakeAddressLookup lookup;
    lookup.scripted = {429, {}, "120", {}};
    FakeClock clock;
    FakeLookupHold hold;
    const auto lookupSaid = [&] {
        AddressSurvey survey({addresses, router, lookup, clock, &hold});
        std::optional<AddressChoice::Readings> said;
        survey.survey(::from(QStringLiteral("https://ip.example/")), "update.brevant.example", 2345,
                      [&said](const AddressChoice::Readings& readings) { said = readings; });
        return said && said->lookup ? said->lookup->why : QString();
    };
    QCOMPARE(lookupSaid(), QStringLiteral("the lookup service is busy (HTTP 429)"));
    QVERIFY(lookupSaid().startsWith(QLatin1String("the lookup service asked not to be asked again before ")));
    QCOMPARE(lookup.asked.size(), 1);
}

QTEST_GUILESS_MAIN(tst_AddressReport)
#include "tst_AddressReport.moc"
