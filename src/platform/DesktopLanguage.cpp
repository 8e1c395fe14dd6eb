/*
 * Turns the user's locale variables into an ordered list of keys and picks the first one that has
 * a translation. OfProcess takes the variables, Keys chooses which of them count and passes each
 * locale to AddKeys, and Localized walks the result. Since the environment is passed in as a
 * value, the choice depends on the arguments alone.
 */
#include "platform/DesktopLanguage.h"

#include <QSet>
#include <QtGlobal>

namespace {

/// lang_COUNTRY.ENCODING@MODIFIER, less the encoding, and the shorter forms desktops fall
/// back to, in their order.
/// Keys found so far, in order, and the same as a set: a long LANGUAGE of distinct locales
/// stays linear.
struct TKeys {
    QStringList List;
    QSet<QString> Seen;
};

void AddKeys(QString Locale, TKeys& Keys)
{
    if (Locale.isEmpty() || Locale == QLatin1String("C") || Locale == QLatin1String("POSIX"))
        return;
    QString Modifier;
    // The modifier comes off first, its "@" included, because cutting at the dot would otherwise
    // drop it along with the encoding.
    if (const qsizetype At = Locale.indexOf(QLatin1Char('@')); At >= 0) {
        Modifier = Locale.mid(At);
        Locale.truncate(At);
    }
    if (const qsizetype Dot = Locale.indexOf(QLatin1Char('.')); Dot >= 0)
        Locale.truncate(Dot);
    const QString Language = Locale.section(QLatin1Char('_'), 0, 0);
    // For example, "sr_RS.UTF-8@latin" yields sr_RS@latin, sr_RS, sr@latin and sr.
    QStringList Forms;
    if (!Modifier.isEmpty())
        Forms << Locale + Modifier;
    Forms << Locale;
    if (!Modifier.isEmpty())
        Forms << Language + Modifier;
    Forms << Language;
    for (const QString& Form : Forms) {
        // A locale without a country, such as "ja", produces the same form twice; only the first
        // is kept.
        if (Form.isEmpty() || Keys.Seen.contains(Form))
            continue;
        Keys.Seen.insert(Form);
        Keys.List << Form;
    }
}

} // namespace

namespace DesktopLanguage {

TEnvironment TEnvironment::OfProcess()
{
    return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"), qEnvironmentVariable("LC_MESSAGES"),
            qEnvironmentVariable("LANG")};
}

QStringList Keys(const TEnvironment& Environment)
{
    TKeys Keys;
    if (!Environment.Language.isEmpty()) {
        for (const QString& Locale : Environment.Language.split(QLatin1Char(':')))
            AddKeys(Locale, Keys);
        return Keys.List;
    }
    // The first variable that is set ends the search even if it adds no key: with LC_ALL "C", LANG
    // is not consulted and Localized returns its default.
    for (const QString* Variable : {&Environment.LcAll, &Environment.LcMessages, &Environment.Lang}) {
        if (!Variable->isEmpty()) {
            AddKeys(*Variable, Keys);
            break;
        }
    }
    return Keys.List;
}

QString Localized(const QString& Default, const QMap<QString, QString>& Localized, const TEnvironment& Environment)
{
    for (const QString& Key : Keys(Environment)) {
        if (const auto Found = Localized.constFind(Key); Found != Localized.constEnd())
            return *Found;
    }
    return Default;
}

} // namespace DesktopLanguage
