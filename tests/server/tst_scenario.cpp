/*
 * Feeds small scenario texts to Scenario::parse and compares the steps or the error text that come
 * back. One test reads a text with each kind of step. A data table pairs bad texts with their
 * exact messages, and the last test passes a predicate that decides which check names exist.
 * Parsing is all that is tested: no step is carried out.
 */
#include "server/Scenario.h"

#include <QTest>

using namespace varnel;

class TestScenarioFile : public QObject
{
    Q_OBJECT

private slots:
    // Comments, blank lines, extra spaces and a trailing comment are mixed in on purpose: seven
    // lines of text must give five steps.
    void readsEveryStep()
    {
        QString error;
        // The login gives ip= before mac=, while the usage message lists mac= first, so this also
        // pins that the order of the fields is free.
        const auto scenario = Scenario::parse("# a comment\n"
                                              "login U1 pw1 ip=192.0.2.1 mac=aa:bb device=my%20phone # tail\n"
                                              "\n"
                                              "  wait   2.5\n"
                                              "refresh\n"
                                              "logout U1\n"
                                              "expect time-left fail\n",
                                              &error);
        // A failed QVERIFY2 returns from the test, so the scenario is not used below when parsing
        // failed; the parser's own message becomes the failure text.
        QVERIFY2(scenario, qPrintable(error));
        const QList<ScenarioStep>& steps = scenario->steps();
        // The size is compared before the indexing: a shorter list ends the test here instead of
        // reading past its end at steps[4].
        QCOMPARE(steps.size(), 5);
        QCOMPARE(steps[0].kind, ScenarioStep::Kind::Login);
        QCOMPARE(steps[0].line, 2);
        QCOMPARE(steps[0].account, QByteArray("U1"));
        QCOMPARE(steps[0].password, QByteArray("pw1"));
        QCOMPARE(steps[0].mac, QByteArray("aa:bb"));
        QCOMPARE(steps[0].ip, QByteArray("192.0.2.1"));
        // The parser keeps the percent-encoding: %20 must not have become a space at this point.
        QCOMPARE(steps[0].device, QByteArray("my%20phone"));
        QCOMPARE(steps[1].kind, ScenarioStep::Kind::Wait);
        QCOMPARE(steps[1].line, 4);
        // The text gives seconds and the step holds milliseconds, so 2.5 becomes 2500 and the
        // fraction survives.
        QCOMPARE(steps[1].wait.count(), 2500);
        QCOMPARE(steps[2].kind, ScenarioStep::Kind::Refresh);
        QCOMPARE(steps[3].kind, ScenarioStep::Kind::Logout);
        QCOMPARE(steps[3].account, QByteArray("U1"));
        QCOMPARE(steps[4].kind, ScenarioStep::Kind::Expect);
        QCOMPARE(steps[4].check, QByteArray("time-left"));
        QCOMPARE(steps[4].expectPass, false);
    }

    // Qt Test calls this before refusesBadLines and runs that test once per row. The messages are
    // compared whole, so rewording one in the parser means changing its row here.
    void refusesBadLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // With no step at all there is no line to blame, so this message has no "line N:" in
        // front.
        QTest::newRow("empty") << QByteArray("# nothing\n\n") << QStringLiteral("no steps");
        // The good first line shows that the number belongs to the line at fault, here 2, and that
        // one bad line refuses the whole text.
        QTest::newRow("unknown step")
            << QByteArray("refresh\njump 3\n")
            << QStringLiteral("line 2: \"jump\" is not a step (login, logout, wait, "
                              "refresh or expect)");
        QTest::newRow("login without password")
            << QByteArray("login U1\n")
            << QStringLiteral("line 1: login takes ACCOUNT PASSWORD [mac=MAC] [ip=IP] [device=DEVICE]");
        QTest::newRow("login with an unknown field")
            << QByteArray("login U1 pw port=1\n")
            << QStringLiteral("line 1: login does not know \"port=1\" (mac=, ip= or device=)");
        QTest::newRow("logout of two")
            << QByteArray("logout U1 U2\n") << QStringLiteral("line 1: logout takes ACCOUNT");
        QTest::newRow("wait negative")
            << QByteArray("wait -1\n") << QStringLiteral("line 1: wait takes SECONDS, from 0 to 3600");
        // Half a second over the upper bound: cutting the fraction off before the range check
        // would let this through as 3600.
        QTest::newRow("wait too long")
            << QByteArray("wait 3600.5\n") << QStringLiteral("line 1: wait takes SECONDS, from 0 to 3600");
        QTest::newRow("wait not a number")
            << QByteArray("wait soon\n") << QStringLiteral("line 1: wait takes SECONDS, from 0 to 3600");
        QTest::newRow("refresh with words")
            << QByteArray("refresh now\n") << QStringLiteral("line 1: refresh takes nothing");
        QTest::newRow("expect without verdict")
            << QByteArray("expect time-left\n")
            << QStringLiteral("line 1: expect takes CHECK pass or CHECK fail");
        // Outside text stays as it is: a %1 in it is not filled again.
        QTest::newRow("percent signs")
            << QByteArray("%1%2 x\n")
            << QStringLiteral("line 1: \"%1%2\" is not a step (login, logout, wait, "
                              "refresh or expect)");
    }
    void refusesBadLines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QString got;
        QVERIFY(!Scenario::parse(text, &got));
        QCOMPARE(got, error);
    }

    void expectNamesAKnownCheck()
    {
        // The predicate is optional. The tests above leave it out, and only with it can a
        // well-formed expect line be refused for its name.
        const auto known = [](QByteArrayView name) { return name == "time-left"; };
        QString error;
        QVERIFY(Scenario::parse("expect time-left pass\n", &error, known));
        QVERIFY(!Scenario::parse("expect time-lfet pass\n", &error, known));
        QCOMPARE(error, QStringLiteral("line 1: no check is called \"time-lfet\""));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScenarioFile)
#include "tst_scenario.moc"
