/*
 * Drives a number edit with step buttons through simulated key, mouse and focus events, and checks
 * its text, the value read from that text, its change signals and its beeps. The rule behind the
 * cases is that text may lie outside 5 to 1000 while it is being typed, and is brought inside only
 * by leaving the edit or by a step. Text that is no whole number reads as 5. Slots ending in _data
 * supply the rows for the slot of the same name, and tests that watch changes or beeps each start
 * from a new Fixture.
 */
#include "ui/SpinEdit.h"

#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace varnel;

class TestSpinEdit : public QObject
{
    Q_OBJECT

private:
    struct Fixture
    {
        SpinEdit spin;
        int beeps = 0;
        QList<qint32> values; // the value at every change, as the change handler would read it
        // Both handlers keep a pointer to this Fixture, so it has to stay at one address; the
        // widget it holds cannot be copied, which rules out copying the Fixture too.
        Fixture()
        {
            spin.setBeeper([this] { ++beeps; });
            QObject::connect(&spin, &SpinEdit::changed, &spin, [this] { values.append(spin.value()); });
        }
        // Delivers the focus event directly, so the edit need not be shown or hold the focus. The
        // Tab reason matters: the tests at the end show that other reasons do not end editing.
        void leave()
        {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(&spin, &out);
        }
    };

private slots:
    void startsAtFive()
    {
        SpinEdit spin;
        QCOMPARE(spin.text(), QStringLiteral("5"));
        QCOMPARE(spin.value(), 5);
    }

    // value() applies no limits: 0 and 2000 come back unchanged. Whatever does not parse as a
    // signed 32-bit whole number gives 5. Blanks are accepted in front of the number but not
    // behind it.
    void valueOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint32>("value");
        QTest::newRow("plain") << QStringLiteral("42") << 42;
        QTest::newRow("below the limits") << QStringLiteral("0") << 0;
        QTest::newRow("above the limits") << QStringLiteral("2000") << 2000;
        QTest::newRow("negative") << QStringLiteral("-17") << -17;
        QTest::newRow("plus sign") << QStringLiteral("+8") << 8;
        QTest::newRow("leading blanks") << QStringLiteral("   12") << 12;
        QTest::newRow("int32 max") << QStringLiteral("2147483647") << 2147483647;
        // 2147483648 does not fit a 32-bit int, so the minimum is built as the negated maximum
        // minus one.
        QTest::newRow("int32 min") << QStringLiteral("-2147483648") << qint32{-2147483647 - 1};
        // One past the maximum falls back to 5 instead of wrapping round to the minimum.
        QTest::newRow("int32 overflow") << QStringLiteral("2147483648") << 5;
        QTest::newRow("empty") << QString() << 5;
        QTest::newRow("letters") << QStringLiteral("abc") << 5;
        QTest::newRow("trailing blank") << QStringLiteral("12 ") << 5;
        QTest::newRow("decimal") << QStringLiteral("1.5") << 5;
        QTest::newRow("sign alone") << QStringLiteral("-") << 5;
        QTest::newRow("arabic digits") << QStringLiteral("\u0661\u0662") << 5;
    }
    void valueOfText()
    {
        QFETCH(QString, text);
        QFETCH(qint32, value);
        SpinEdit spin;
        // setText goes around the key filter, so rows can hold text that typing would refuse, such
        // as letters.
        spin.setText(text);
        QCOMPARE(spin.value(), value);
    }

    // Type a text, then leave the edit: the change values seen while typing and the text after leaving.
    void typeThenLeave_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint32>("lastValueWhileTyping");
        QTest::addColumn<QString>("textAfterLeaving");
        // An empty list means that leaving raises no change at all.
        QTest::addColumn<QList<qint32>>("valuesOnLeaving");
        QTest::newRow("0 stops, leaving gives 5")
            << QStringLiteral("0") << 0 << QStringLiteral("5") << QList<qint32>{5};
        QTest::newRow("2000 gives 1000")
            << QStringLiteral("2000") << 2000 << QStringLiteral("1000") << QList<qint32>{1000};
        QTest::newRow("negative gives 5")
            << QStringLiteral("-3") << -3 << QStringLiteral("5") << QList<qint32>{5};
        QTest::newRow("inside the limits stays")
            << QStringLiteral("30") << 30 << QStringLiteral("30") << QList<qint32>{};
        QTest::newRow("the limit itself stays")
            << QStringLiteral("1000") << 1000 << QStringLiteral("1000") << QList<qint32>{};
        // Leaving corrects only text that parses. "+" reads as 5, yet it stays "+" and no change
        // is raised.
        QTest::newRow("a sign alone is no number")
            << QStringLiteral("+") << 5 << QStringLiteral("+") << QList<qint32>{};
    }
    void typeThenLeave()
    {
        QFETCH(QString, typed);
        QFETCH(qint32, lastValueWhileTyping);
        QFETCH(QString, textAfterLeaving);
        QFETCH(QList<qint32>, valuesOnLeaving);
        Fixture f;
        // The first key must replace the initial "5"; without the selection, typing "30" would
        // leave the 5 in the text.
        f.spin.selectAll();
        QTest::keyClicks(&f.spin, typed);
        QCOMPARE(f.spin.text(), typed);
        // One change per key: "2000" raises 2, 20, 200 and 2000. Replacing the selected text must
        // not raise an extra one.
        QCOMPARE(f.values.size(), typed.size());
        QCOMPARE(f.values.last(), lastValueWhileTyping);
        QCOMPARE(f.beeps, 0);
        // Drops the changes from typing, so that the last check sees only those raised by leaving.
        f.values.clear();
        f.leave();
        QCOMPARE(f.spin.text(), textAfterLeaving);
        QCOMPARE(f.values, valuesOnLeaving);
    }

    void emptiedStaysEmpty()
    {
        Fixture f;
        f.spin.selectAll();
        QTest::keyClick(&f.spin, Qt::Key_Backspace);
        QCOMPARE(f.spin.text(), QString());
        // The change follows the text, not the number: the value was 5 before and reads as 5
        // again, yet the signal comes.
        QCOMPARE(f.values, QList<qint32>{5});
        f.leave();
        QCOMPARE(f.spin.text(), QString());
        QCOMPARE(f.values.size(), 1);
    }

    void pastedTextComesInAndStays()
    {
        Fixture f;
        f.spin.selectAll();
        // Three characters arrive as one change, and letters that would beep as keys do not beep
        // here.
        f.spin.insert(QStringLiteral("abc")); // what a paste does
        QCOMPARE(f.spin.text(), QStringLiteral("abc"));
        QCOMPARE(f.values, QList<qint32>{5});
        f.leave();
        QCOMPARE(f.spin.text(), QStringLiteral("abc"));
        QCOMPARE(f.beeps, 0);
    }

    void cutRaisesChange()
    {
        Fixture f;
        f.spin.setText(QStringLiteral("123"));
        // Forgets any change raised by setText, so that only the cut is counted.
        f.values.clear();
        f.spin.setSelection(0, 1);
        f.spin.cut();
        QCOMPARE(f.spin.text(), QStringLiteral("23"));
        QCOMPARE(f.values, QList<qint32>{23});
    }

    void refusedKeysBeep_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("letter") << int(Qt::Key_A) << QStringLiteral("a");
        QTest::newRow("blank") << int(Qt::Key_Space) << QStringLiteral(" ");
        QTest::newRow("comma in C locale") << int(Qt::Key_Comma) << QStringLiteral(",");
        // Enter is refused like a letter: it beeps, and returnPressed must not be emitted.
        QTest::newRow("enter") << int(Qt::Key_Return) << QStringLiteral("\r");
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << QStringLiteral("\r");
    }
    void refusedKeysBeep()
    {
        QFETCH(int, key);
        QFETCH(QString, text);
        Fixture f;
        f.spin.setLocale(QLocale::c());
        // Puts the cursor behind the "5", where a wrongly accepted character would show up in the
        // text.
        f.spin.setCursorPosition(1);
        QSignalSpy returnPressed(&f.spin, &QLineEdit::returnPressed);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&f.spin, &press);
        QCOMPARE(f.beeps, 1);
        QCOMPARE(f.spin.text(), QStringLiteral("5"));
        QVERIFY(f.values.isEmpty());
        QCOMPARE(returnPressed.count(), 0);
    }

    void acceptedKeysDoNotBeep_data()
    {
        QTest::addColumn<QString>("localeName");
        QTest::addColumn<QString>("typed");
        // The filter judges single characters, not the whole: "+-09" is no number, but each of its
        // keys is accepted.
        QTest::newRow("digits and signs") << QStringLiteral("C") << QStringLiteral("+-09");
        QTest::newRow("point in C locale") << QStringLiteral("C") << QStringLiteral(".");
        QTest::newRow("comma in German locale") << QStringLiteral("de_DE") << QStringLiteral(",");
    }
    void acceptedKeysDoNotBeep()
    {
        QFETCH(QString, localeName);
        QFETCH(QString, typed);
        Fixture f;
        f.spin.setLocale(QLocale(localeName));
        f.spin.clear();
        QTest::keyClicks(&f.spin, typed);
        QCOMPARE(f.spin.text(), typed);
        QCOMPARE(f.beeps, 0);
    }

    // A step adds or subtracts one and then applies the limits: 0 down is -1, which becomes 5, and
    // 5000 up becomes 1000. "abc" counts as 5, so up gives 6. At the int32 maximum the addition
    // must not overflow.
    void steps_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << QStringLiteral("7") << int(Qt::Key_Up) << QStringLiteral("8");
        QTest::newRow("down") << QStringLiteral("7") << int(Qt::Key_Down) << QStringLiteral("6");
        QTest::newRow("down from below the limits")
            << QStringLiteral("0") << int(Qt::Key_Down) << QStringLiteral("5");
        QTest::newRow("up from above the limits")
            << QStringLiteral("5000") << int(Qt::Key_Up) << QStringLiteral("1000");
        QTest::newRow("up from no number") << QStringLiteral("abc") << int(Qt::Key_Up) << QStringLiteral("6");
        QTest::newRow("up at int32 max")
            << QStringLiteral("2147483647") << int(Qt::Key_Up) << QStringLiteral("1000");
    }
    void steps()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(QString, after);
        Fixture f;
        f.spin.setText(start);
        f.values.clear();
        QTest::keyClick(&f.spin, Qt::Key(key));
        QCOMPARE(f.spin.text(), after);
        QCOMPARE(f.values, QList<qint32>{after.toInt()});
    }

    void stepAtTheLimitRaisesNothing_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("up");
        QTest::newRow("up at 1000") << QStringLiteral("1000") << true;
        QTest::newRow("down at 5") << QStringLiteral("5") << false;
    }
    void stepAtTheLimitRaisesNothing()
    {
        QFETCH(QString, start);
        QFETCH(bool, up);
        Fixture f;
        f.spin.setText(start);
        f.values.clear();
        QToolButton* button = up ? f.spin.upButton() : f.spin.downButton();
        // Button and key are both tried, since neither may raise a change when the limited result
        // equals the present value.
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(&f.spin, up ? Qt::Key_Up : Qt::Key_Down);
        QCOMPARE(f.spin.text(), start);
        QVERIFY(f.values.isEmpty());
    }

    void buttonsStepOnPress()
    {
        Fixture f;
        QTest::mousePress(f.spin.upButton(), Qt::LeftButton);
        QCOMPARE(f.spin.text(), QStringLiteral("6"));
        QTest::mouseRelease(f.spin.upButton(), Qt::LeftButton);
        QCOMPARE(f.spin.text(), QStringLiteral("6"));
        QTest::mouseClick(f.spin.downButton(), Qt::LeftButton);
        QCOMPARE(f.spin.text(), QStringLiteral("5"));
        // Two entries for a press, a release and a click: the step comes with the press, and the
        // release adds nothing.
        QCOMPARE(f.values, (QList<qint32>{6, 5}));
    }

    void heldButtonRepeats()
    {
        Fixture f;
        QTest::mousePress(f.spin.upButton(), Qt::LeftButton);
        // From 5, reaching 8 takes three steps: one from the press and at least two from repeating
        // while the button is held.
        QTRY_VERIFY(f.spin.value() >= 8);
        QTest::mouseRelease(f.spin.upButton(), Qt::LeftButton);
        const QString released = f.spin.text();
        QSignalSpy changes(&f.spin, &SpinEdit::changed);
        // wait() returns false when no change arrives in time, so three quiet intervals show that
        // the repeating has stopped.
        QVERIFY(!changes.wait(3 * SpinEdit::kRepeatIntervalMs));
        QCOMPARE(f.spin.text(), released);
    }

    void anotherWindowTakingTheFocusDoesNotEndEditing()
    {
        Fixture f;
        // 0 lies below the limits, so the text would turn into "5" if this focus loss ended
        // editing.
        f.spin.setText(QStringLiteral("0"));
        f.values.clear();
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(&f.spin, &out);
        QCOMPARE(f.spin.text(), QStringLiteral("0"));
        QVERIFY(f.values.isEmpty());
    }

    void ownContextMenuDoesNotEndEditing()
    {
        Fixture f;
        f.spin.setText(QStringLiteral("0"));
        QFocusEvent out(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(&f.spin, &out);
        QCOMPARE(f.spin.text(), QStringLiteral("0"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file
// rather than in a header.
QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
