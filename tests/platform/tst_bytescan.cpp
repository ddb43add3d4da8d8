/*
 * Checks the byte searches against answers worked out in a plain way. One test walks through small
 * sizes exhaustively, the other draws longer mixed texts at random and compares with the standard
 * algorithms. Both report a miss with the data needed to repeat it.
 */
#include "platform/ByteScan.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace varnel;

class TestByteScan : public QObject
{
    Q_OBJECT

private slots:
    // Every start, byte place and length around where the in-place look hands over to memchr.
    void findByteEveryPlace()
    {
        for (qsizetype size = 0; size <= 72; ++size) {
            // Place -1 stands for a text without the byte.
            for (qsizetype place = -1; place < size; ++place) {
                QByteArray text(size, 'a');
                if (place >= 0)
                    text[place] = '&';
                for (qsizetype from = 0; from <= size; ++from) {
                    const qsizetype found = indexOfByteOrEnd(text, from, '&');
                    // A byte before the start does not count: with size 5, place 2 and start 3 the
                    // answer is 5, the size.
                    const qsizetype expected = place >= from ? place : size;
                    if (found != expected)
                        QFAIL(qPrintable(QStringLiteral("size %1, '&' at %2, from %3: %4")
                                             .arg(size)
                                             .arg(place)
                                             .arg(from)
                                             .arg(found)));
                }
            }
        }
        // A start beyond the end gives the size, 3, and not the start.
        QCOMPARE(indexOfByteOrEnd("abc", 7, 'a'), qsizetype(3));
    }

    // Drawn texts of the bytes that fool word-wise tests (a neighbour one above or below, the high bit
    // set, 0 and 0xff), against a plain search.
    void findAnyOfAgreesWithAPlainSearch()
    {
        // Flipping the lowest bit turns '%' (0x25) into '$' (0x24) and '+' (0x2b) into '*' (0x2a).
        const char alphabet[] = {'%',  '+',        '%' ^ 1, '+' ^ 1, char('%' | 0x80),
                                 '\0', char(0xff), 'a',     '$',     ','};
        // The fixed seed draws the same texts in each run, so a failure can be repeated.
        QRandomGenerator random(20261226);
        for (int round = 0; round < 20000; ++round) {
            QByteArray text(random.bounded(100), Qt::Uninitialized);
            for (char& c : text)
                c = alphabet[random.bounded(int(sizeof alphabet))];
            const char* const begin = text.constData();
            const char* const end = begin + text.size();
            // The added 1 lets the start fall on the end, which makes an empty range.
            const char* const from = begin + random.bounded(int(text.size()) + 1);
            const char* const either = std::find_if(from, end, [](char c) { return c == '%' || c == '+'; });
            const char* const percent = std::find(from, end, '%');
            if (findAnyOf(from, end, '%', '+') != either || findByte(from, end, '%') != percent)
                QFAIL(qPrintable(QStringLiteral("text %1 from %2")
                                     .arg(QString::fromLatin1(text.toHex()))
                                     .arg(from - begin)));
        }
    }
};

QTEST_APPLESS_MAIN(TestByteScan)
#include "tst_bytescan.moc"
