#include "domainpattern.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

QString refused(QString *problem, const QString &why)
{
    if (problem)
        *problem = why;
    return QString();
}

// The limits of DNS, in the name's ASCII form.
QString lengthProblem(const QString &name)
{
    if (name.size() > 253)
        return QCoreApplication::translate("DomainPattern", "A name has at most 253 characters, not %1.")
            .arg(name.size());
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.size() > 63)
            return QCoreApplication::translate("DomainPattern", "A part between dots has at most 63 characters.");
    }
    return QString();
}

// The typed text is in sight beside its reason, which names no more than what to mend, so that it reads whole in the
// narrow room under a list.
QString notAName(const QString &typed)
{
    if (!typed.isEmpty() && typed.split(QLatin1Char('.')).contains(QString()))
        return QCoreApplication::translate("DomainPattern", "Each dot needs text on both sides.");
    return QCoreApplication::translate("DomainPattern", "Use only letters, digits, hyphens and dots.");
}

// A label reads as what it is when its letters come from one script: digits, hyphens and marks belong to none. The
// ideographs are written together with the kana, Bopomofo or Hangul of their language and with Latin, as in browsers.
bool keepsToOneScript(const QString &label)
{
    static const QList<QList<QChar::Script>> mixes = {
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hiragana, QChar::Script_Katakana },
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Bopomofo },
        { QChar::Script_Latin, QChar::Script_Han, QChar::Script_Hangul },
    };
    QList<QChar::Script> scripts;
    const QList<uint> codePoints = label.toUcs4();
    for (const uint c : codePoints) {
        const QChar::Script script = QChar::script(c);
        if (script == QChar::Script_Unknown)
            return false;
        if (script != QChar::Script_Common && script != QChar::Script_Inherited && !scripts.contains(script))
            scripts.append(script);
    }
    if (scripts.size() <= 1)
        return true;
    return std::any_of(mixes.cbegin(), mixes.cend(), [&scripts](const QList<QChar::Script> &mix) {
        return std::all_of(
            scripts.cbegin(), scripts.cend(), [&mix](QChar::Script script) { return mix.contains(script); });
    });
}

} // namespace

QString asciiDomain(const QString &input, QString *problem)
{
    // Spaces around a name come with pasting, never with meaning.
    const QString typed = input.trimmed();
    if (typed.isEmpty())
        return refused(problem, notAName(typed));
    // Told before the conversion, which gives up on over-long labels without saying why.
    QString why = lengthProblem(typed);
    if (!why.isEmpty())
        return refused(problem, why);
    static const QRegularExpression ascii(QStringLiteral("^[A-Za-z0-9_\\-]+(?:\\.[A-Za-z0-9_\\-]+)*$"));
    const QString name = QString::fromLatin1(QUrl::toAce(typed));
    if (name.isEmpty() || !ascii.match(name).hasMatch())
        return refused(problem, notAName(typed));
    why = lengthProblem(name);
    if (!why.isEmpty())
        return refused(problem, why);
    if (problem)
        problem->clear();
    return name;
}

QString unicodeDomain(const QString &ascii)
{
    // The parent's own list, in the script the parent typed it in, whatever the top-level domain; but a name that
    // mixes scripts within a label may only look like the one it imitates, and shows as what DNS sees.
    const QString name = QUrl::fromAce(ascii.toLatin1(), QUrl::IgnoreIDNWhitelist);
    if (name.isEmpty())
        return ascii;
    const QStringList labels = name.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (!keepsToOneScript(label))
            return ascii;
    }
    return name;
}
