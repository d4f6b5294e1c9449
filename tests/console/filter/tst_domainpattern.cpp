/*
 * Checks unicodeDomain, which turns the ASCII (punycode) form of a name back into the form to
 * show. The data expects the Unicode form only when every label keeps to a single script, allowing
 * the combinations in the rows (Han with kana, Hangul, Bopomofo or Latin) and combining marks.
 * Mixes such as Cyrillic letters among Latin ones keep the ASCII form.
 */
#include "filter/domainpattern.h"

#include <QUrl>
#include <QtTest>

class tst_DomainPattern : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unicodeOnlyWhereEachLabelKeepsToOneScript_data();
    void unicodeOnlyWhereEachLabelKeepsToOneScript();
};

void tst_DomainPattern::unicodeOnlyWhereEachLabelKeepsToOneScript_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asTyped");

    QTest::newRow("ascii") << QStringLiteral("example.org") << true;
    QTest::newRow("latin with umlaut, digits, hyphens") << QStringLiteral("shop-24-bücher.example") << true;
    QTest::newRow("cyrillic") << QStringLiteral("пример.рф") << true;
    QTest::newRow("labels of different scripts") << QStringLiteral("пример.ελλάδα.example") << true;
    QTest::newRow("cyrillic with a combining mark") << QStringLiteral("п\u0301ример.рф") << true;
    QTest::newRow("japanese: han and kana") << QStringLiteral("日本語ドメインひらがな.example") << true;
    QTest::newRow("han with latin") << QStringLiteral("中文abc.example") << true;
    QTest::newRow("korean: hangul and han") << QStringLiteral("한국漢字.example") << true;
    QTest::newRow("chinese: han and bopomofo") << QStringLiteral("注音ㄅㄆ.example") << true;

    QTest::newRow("cyrillic a in latin") << QStringLiteral("pаypal.example") << false;
    QTest::newRow("greek alpha in latin") << QStringLiteral("αpple.example") << false;
    // Only the second label mixes scripts, yet the whole name stays ASCII.
    QTest::newRow("mixed label not the first") << QStringLiteral("login.pаypal.example") << false;
    QTest::newRow("latin o in cyrillic") << QStringLiteral("пoчта.рф") << false;
    QTest::newRow("cyrillic with han") << QStringLiteral("почта中文.example") << false;
    QTest::newRow("kana with bopomofo") << QStringLiteral("ひらがなㄅ.example") << false;
    QTest::newRow("hangul with kana") << QStringLiteral("한국ドメイン.example") << false;
}

// A look-alike reads as what DNS sees, so that it cannot pass for the name it imitates.
void tst_DomainPattern::unicodeOnlyWhereEachLabelKeepsToOneScript()
{
    QFETCH(QString, name);
    QFETCH(bool, asTyped);

    // toAce gives an empty result for a name it cannot convert; this check stops such a row from
    // passing by comparing empty with empty.
    const QString ascii = QString::fromLatin1(QUrl::toAce(name));
    QVERIFY(!ascii.isEmpty());
    QCOMPARE(unicodeDomain(ascii), asTyped ? name : ascii);
}

QTEST_GUILESS_MAIN(tst_DomainPattern)
#include "tst_domainpattern.moc"
