#include "router/LogLineStore.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QTest>

#include <deque>

using namespace varnel;

class TestLogLineStore : public QObject
{
    Q_OBJECT

private slots:
    // Lines of every size (none, a few bytes, most of a block, more than a block) appended and dropped in
    // a drawn order read back as a plain list of copies holds them, while blocks fill, empty and are
    // reused.
    void keepsWhatAPlainListKeeps()
    {
        static constexpr char kStatic[] = "static line";
        const qsizetype sizes[] = {0,
                                   1,
                                   7,
                                   100,
                                   LogLineStore::kBlockBytes / 3,
                                   LogLineStore::kBlockBytes - 1,
                                   LogLineStore::kBlockBytes + 5};
        QRandomGenerator random(7);
        LogLineStore store;
        std::deque<QByteArray> model;
        for (int step = 0; step < 3000; ++step) {
            if (!model.empty() && (random.bounded(3) == 0 || model.size() > 40)) {
                store.dropFront();
                model.pop_front();
            } else if (random.bounded(8) == 0) {
                store.appendStatic(kStatic);
                model.push_back(kStatic);
            } else {
                QByteArray line(sizes[random.bounded(int(std::size(sizes)))], char('a' + step % 26));
                if (!line.isEmpty())
                    line.back() = char('0' + step % 10);
                store.append(line);
                model.push_back(line);
            }
            QCOMPARE(store.size(), qsizetype(model.size()));
            for (std::size_t i = 0; i < model.size(); ++i) {
                if (store.at(qsizetype(i)) != model[i])
                    QFAIL(qPrintable(QStringLiteral("step %1, line %2 differs").arg(step).arg(i)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestLogLineStore)
#include "tst_loglinestore.moc"
