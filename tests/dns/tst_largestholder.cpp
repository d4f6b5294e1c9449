/*
 * Checks largestHolder, which takes a hash of user to amount and returns a const iterator to the
 * entry with the greatest amount, or constEnd for an empty hash. Each data row pairs a holdings
 * table with the users allowed to win, so a tie accepts any of the tied users. A second test uses
 * the overload that takes a function for reading the amount out of a value that is not a plain
 * number.
 */
#include "dns/largestholder.h"

#include <QHash>
#include <QList>
#include <QTest>

using namespace Velmor::DNS;

using Holdings = QHash<qint64, int>;
// Registers the hash type with Qt's meta-type system so that QTest can hold it in a data column
// and QFETCH can read it back.
Q_DECLARE_METATYPE(Holdings)

namespace {

// A value type whose amount lies in a field, so largestHolder can only reach it through an
// accessor.
struct Share
{
    int count = 0;
};

} // namespace

class tst_LargestHolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void largestHolder_data();
    void largestHolder();
    void amountOfAValue();
};

void tst_LargestHolder::largestHolder_data()
{
    QTest::addColumn<Holdings>("holdings");
    // The users who may give up some of theirs; empty when none may.
    QTest::addColumn<QList<qint64>>("chosen");

    QTest::newRow("nobody") << Holdings() << QList<qint64>();
    QTest::newRow("one user") << Holdings { { 1000, 3 } } << QList<qint64> { 1000 };
    QTest::newRow("the most, not the first")
        << Holdings { { 1000, 1 }, { 1001, 9 }, { 1002, 2 } } << QList<qint64> { 1001 };
    QTest::newRow("the most, the unknown user")
        << Holdings { { -1, 40 }, { 0, 39 }, { 1000, 1 } } << QList<qint64> { -1 };
    // Both tied users are accepted, so the row holds whichever of them the hash happens to visit
    // first.
    QTest::newRow("a tie") << Holdings { { 1000, 5 }, { 1001, 5 }, { 1002, 4 } } << QList<qint64> { 1000, 1001 };
    // Among many, so the order the users are walked in cannot decide it.
    Holdings many;
    for (qint64 user = 1000; user < 1100; ++user)
        many.insert(user, int(user % 7) + 1);
    // The loop gives every user an amount from 1 to 7 (user % 7 + 1), so setting 1050 to 8 makes
    // it the single largest.
    many.insert(1050, 8);
    QTest::newRow("the most of many") << many << QList<qint64> { 1050 };
}

void tst_LargestHolder::largestHolder()
{
    QFETCH(Holdings, holdings);
    QFETCH(QList<qint64>, chosen);

    const auto largest = Velmor::DNS::largestHolder(holdings);
    if (chosen.isEmpty()) {
        // For an empty hash the result must be the end iterator. The test returns early because
        // calling key() on it would be undefined.
        QVERIFY(largest == holdings.constEnd());
        return;
    }
    QVERIFY(largest != holdings.constEnd());
    // The chosen key is printed when this check fails, to show which user was picked.
    QVERIFY2(chosen.contains(largest.key()), QByteArray::number(largest.key()).constData());
}

void tst_LargestHolder::amountOfAValue()
{
    const QHash<qint64, Share> shares { { 1000, Share { 2 } }, { 1001, Share { 6 } }, { 1002, Share { 4 } } };
    // The lambda maps each Share to its count, so 1001 with 6 beats 1002 with 4 and 1000 with 2.
    const auto largest = Velmor::DNS::largestHolder(shares, [](const Share &share) { return share.count; });
    QVERIFY(largest != shares.constEnd());
    QCOMPARE(largest.key(), qint64(1001));
}

QTEST_APPLESS_MAIN(tst_LargestHolder)
#include "tst_largestholder.moc"
